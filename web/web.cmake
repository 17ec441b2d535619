# The live page and the tracker files it loads, copied into <build>/web (next to the orv command) so that
# `orv live` serves them from the build tree; installed under <prefix>/share/orv/web. Nothing is fetched
# at run time: the trackers' model and wasm files come from the pinned npm packages (./build.sh installs
# them). warmup.jpg, the tracker's warm-up image, is the first frame of examples/squat/squats.mp4, scaled
# to 360x640 and mirrored.
set(ORV_WEB_SOURCE ${PROJECT_SOURCE_DIR}/web)
set(ORV_WEB_BUILD ${PROJECT_BINARY_DIR}/web)
set(ORV_HOLISTIC ${ORV_WEB_SOURCE}/node_modules/@mediapipe/holistic)
set(ORV_POSE ${ORV_WEB_SOURCE}/node_modules/@mediapipe/pose)
set(ORV_HANDS ${ORV_WEB_SOURCE}/node_modules/@mediapipe/hands)

file(GLOB ORV_WEB_FILES CONFIGURE_DEPENDS ${ORV_WEB_SOURCE}/*.html ${ORV_WEB_SOURCE}/*.js ${ORV_WEB_SOURCE}/*.css
     ${ORV_WEB_SOURCE}/*.jpg)
file(GLOB ORV_HOLISTIC_FILES CONFIGURE_DEPENDS ${ORV_HOLISTIC}/*.js ${ORV_HOLISTIC}/*.wasm ${ORV_HOLISTIC}/*.data
     ${ORV_HOLISTIC}/*.binarypb ${ORV_HOLISTIC}/*.tflite)
# The body-only tracker: its lite and full models (the page uses no heavy one).
file(GLOB ORV_POSE_FILES CONFIGURE_DEPENDS ${ORV_POSE}/*.js ${ORV_POSE}/*.wasm ${ORV_POSE}/*.data ${ORV_POSE}/*.binarypb
     ${ORV_POSE}/pose_landmark_lite.tflite ${ORV_POSE}/pose_landmark_full.tflite)
# The hand tracker run on the squares the body gives (its palm detector and both landmark models).
file(GLOB ORV_HANDS_FILES CONFIGURE_DEPENDS ${ORV_HANDS}/*.js ${ORV_HANDS}/*.wasm ${ORV_HANDS}/*.data ${ORV_HANDS}/*.binarypb
     ${ORV_HANDS}/*.tflite)
if(NOT ORV_HOLISTIC_FILES OR NOT ORV_POSE_FILES OR NOT ORV_HANDS_FILES)
  message(WARNING "web/node_modules is missing: run ./build.sh (npm ci in web/) so that `orv live` has its tracker")
endif()

set(ORV_WEB_OUTPUTS)
foreach(file IN LISTS ORV_WEB_FILES)
  get_filename_component(name ${file} NAME)
  list(APPEND ORV_WEB_OUTPUTS ${ORV_WEB_BUILD}/${name})
  add_custom_command(OUTPUT ${ORV_WEB_BUILD}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${ORV_WEB_BUILD}/${name}
    DEPENDS ${file} VERBATIM)
endforeach()
foreach(file IN LISTS ORV_HOLISTIC_FILES)
  get_filename_component(name ${file} NAME)
  list(APPEND ORV_WEB_OUTPUTS ${ORV_WEB_BUILD}/holistic/${name})
  add_custom_command(OUTPUT ${ORV_WEB_BUILD}/holistic/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${ORV_WEB_BUILD}/holistic/${name}
    DEPENDS ${file} VERBATIM)
endforeach()
foreach(file IN LISTS ORV_POSE_FILES)
  get_filename_component(name ${file} NAME)
  list(APPEND ORV_WEB_OUTPUTS ${ORV_WEB_BUILD}/pose/${name})
  add_custom_command(OUTPUT ${ORV_WEB_BUILD}/pose/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${ORV_WEB_BUILD}/pose/${name}
    DEPENDS ${file} VERBATIM)
endforeach()
foreach(file IN LISTS ORV_HANDS_FILES)
  get_filename_component(name ${file} NAME)
  list(APPEND ORV_WEB_OUTPUTS ${ORV_WEB_BUILD}/hands/${name})
  add_custom_command(OUTPUT ${ORV_WEB_BUILD}/hands/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${ORV_WEB_BUILD}/hands/${name}
    DEPENDS ${file} VERBATIM)
endforeach()
add_custom_target(orv_web ALL DEPENDS ${ORV_WEB_OUTPUTS})
add_dependencies(orv orv_web)
install(DIRECTORY ${ORV_WEB_BUILD}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orv/web)
