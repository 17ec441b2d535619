"""Installs the Python package with pip into a fresh virtual environment and uses it from elsewhere.

Run as: python3 install_check.py SOURCE_DIR BUILD_DIR WORK_DIR VERSION

The package is copied first (pip builds in place and would leave its build files in the sources), installed
with pip into the venv without any package index, and the library is installed into the venv's
prefix with `cmake --install`. The README's Python snippet then runs from a directory outside the sources,
with no ORV_LIBRARY, PYTHONPATH or LD_LIBRARY_PATH: the package must find the library on its own.
"""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path


def run(*command, cwd=None, env=None):
    result = subprocess.run([str(c) for c in command], cwd=cwd, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed (%d): %s\n%s\n%s" % (result.returncode, " ".join(map(str, command)),
                                               result.stdout, result.stderr))
    return result.stdout


def main():
    source, build, work, version = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3]), sys.argv[4]
    for module in ("venv", "pip", "setuptools", "wheel"):
        if importlib.util.find_spec(module) is None:
            print("SKIP: %s has no %s module (Debian: python3-venv, python3-pip, python3-setuptools, python3-wheel)"
                  % (sys.executable, module))
            sys.exit(77)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    env = {k: v for k, v in os.environ.items()
           if k not in ("ORV_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH", "PYTHONHOME")}

    venv = work / "venv"
    # System site packages give the build backend (setuptools) without a package index; the system's pip
    # installs into the environment (pip --python), which spares seeding it with a pip of its own.
    run(sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", venv, env=env)
    python = venv / "bin" / "python"
    package = work / "python"
    shutil.copytree(source / "python", package, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    run(sys.executable, "-m", "pip", "--python", python, "install", "--no-index", "--no-build-isolation",
        "--no-deps", "--quiet", package, env=env)
    run("cmake", "--install", build, "--prefix", venv, env=env)

    elsewhere = work / "elsewhere"
    elsewhere.mkdir()
    shown = run(sys.executable, "-m", "pip", "--python", python, "show", "orv", cwd=elsewhere, env=env)
    for field in ("Version: " + version, "License: Apache-2.0"):
        if field not in shown:
            sys.exit("pip show orv lacks %r:\n%s" % (field, shown))
    imported = run(python, "-c", "import orv; print(orv.__version__, orv.__file__, orv.abi_version())",
                   cwd=elsewhere, env=env)
    found_version, location, _ = imported.split()
    if found_version != version or not location.startswith(str(venv)):
        sys.exit("imported %s from %s, expected %s from the venv" % (found_version, location, version))

    readme = (source / "README.md").read_text(encoding="utf-8")
    snippet = re.search(r"## Use it from Python.*?```python\n(.*?)```", readme, re.S)
    if not snippet:
        sys.exit("README.md has no Python snippet")
    script = elsewhere / "snippet.py"
    script.write_text(snippet.group(1), encoding="utf-8")
    out = run(python, script, cwd=elsewhere, env=dict(env, ORV_EXAMPLES=str(source / "examples")))
    if "2500 wave wave" not in out:
        sys.exit("the README's snippet printed:\n" + out)
    print("pip install, import and the README snippet work from " + str(elsewhere))


if __name__ == "__main__":
    main()
