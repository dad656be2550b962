# One plugin of the shipped catalog: its folder SOURCE copied to OUT and its plugin.js built into
# OUT/plugin.wasm by jco, against the WIT packages in WIT laid out in STAGE for the plugin's world
# (its manifest's `tarnwick-api` and `tarnwick-world`), with the switches the authors' page gives.
#   cmake -DSOURCE=… -DOUT=… -DSTAGE=… -DWIT=… -DNODE=… -DJCO=… -P build_plugin.cmake
file(STRINGS ${SOURCE}/plugin.toml world_line REGEX "^tarnwick-world *= *\"drovik-viewer\"")
file(STRINGS ${SOURCE}/plugin.toml api_line REGEX "^tarnwick-api *=")
if(world_line)
  set(world drovik-viewer)
  set(package tarnwick-drovik)
elseif(api_line)
  set(world observer)
  set(package tarnwick-observe)
else()
  set(world plugin)
  set(package valdrune-plugin)
endif()
file(REMOVE_RECURSE ${STAGE})
file(GLOB world_files ${WIT}/${package}/*.wit)
file(COPY ${world_files} DESTINATION ${STAGE})
if(NOT package STREQUAL "valdrune-plugin")
  file(GLOB plugin_files ${WIT}/valdrune-plugin/*.wit)
  file(COPY ${plugin_files} DESTINATION ${STAGE}/deps/valdrune-plugin)
endif()
file(COPY ${SOURCE}/ DESTINATION ${OUT})
execute_process(
  COMMAND ${NODE} ${JCO} componentize ${SOURCE}/plugin.js --wit ${STAGE} --world-name ${world} --backend qjs
          --backend-qjs-disable-async -o ${OUT}/plugin.wasm
  RESULT_VARIABLE failed
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "jco componentize of ${SOURCE}/plugin.js failed:\n${out}")
endif()
