# The demo content: demo/ is built with kpak into ${PROJECT_BINARY_DIR}/demo-data (the installed
# data folder of `./run demo` and the whole-program tests) and ${PROJECT_BINARY_DIR}/demo-server
# (what the dev server's content server offers: a newer version of one package and its list).
#
# demo-data/
#   BaseConfig.kpak, language.txt, assets_default.txt, UpdateFile.kpak (installed list, version 1)
#   Morvane/android/   content packages, script packages (in.*.kpak), in.pb.kpak, android.kpak
# demo-server/cdn/android/
#   UpdateFile.kpak (server list), 2/da.common.kpak (the newer package)
#
# BaseConfig.kpak names the content server's port, known only when the server runs: the dev
# server writes a run copy of the data folder with the right one (devserver --demo).
if(NOT TARGET kpak)
  return()
endif()

set(DEMO_SRC "${PROJECT_SOURCE_DIR}/demo")
set(DEMO_DATA "${PROJECT_BINARY_DIR}/demo-data")
set(DEMO_SERVER "${PROJECT_BINARY_DIR}/demo-server")
set(DEMO_PKG "${DEMO_DATA}/Morvane/android")
set(DEMO_STAGE "${PROJECT_BINARY_DIR}/demo-stage")

add_executable(pack_scripts "${DEMO_SRC}/tools/pack_scripts.cpp")
target_link_libraries(pack_scripts PRIVATE kpak_lib)

find_program(DEMO_PROTOC protoc)

# The newer package carries a generated table of loading tips, so that its download is long
# enough to show progress (about 400 KB).
set(DEMO_GEN "${PROJECT_BINARY_DIR}/demo-gen")
set(tips "")
foreach(i RANGE 1 4000)
  string(APPEND tips "  {\"ID\": ${i}, \"Str\": \"Tip ${i}: walk on the plains, talk to everyone you meet and keep your gear in good repair.\"},\n")
endforeach()
file(WRITE "${DEMO_GEN}/tips.json.in" "{\"list\": [\n${tips}  {\"ID\": 0, \"Str\": \"\"}\n]}\n")
configure_file("${DEMO_GEN}/tips.json.in" "${DEMO_GEN}/tips.json" COPYONLY)

file(GLOB_RECURSE demo_inputs CONFIGURE_DEPENDS "${DEMO_SRC}/*")
file(GLOB demo_package_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS "${DEMO_SRC}/packages/*")

set(demo_cmds
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${DEMO_DATA}" "${DEMO_SERVER}" "${DEMO_STAGE}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${DEMO_PKG}" "${DEMO_SERVER}/cdn/android/2" "${DEMO_STAGE}/pb"
  COMMAND $<TARGET_FILE:pack_scripts> "${DEMO_SRC}/scripts" "${DEMO_PKG}")
foreach(dir IN LISTS demo_package_dirs)
  if(IS_DIRECTORY "${dir}")
    get_filename_component(pkg "${dir}" NAME)
    list(APPEND demo_cmds COMMAND $<TARGET_FILE:kpak> pack "${dir}" -o "${DEMO_PKG}/${pkg}.kpak")
  endif()
endforeach()
# Base script packages the demo has no scripts for are installed empty, so the start-up finds
# every one it registers.
list(APPEND demo_cmds COMMAND ${CMAKE_COMMAND} -E make_directory "${DEMO_STAGE}/empty")
foreach(pkg vostrel system system.reflection socket protobuf misc lpeg jit cjson)
  list(APPEND demo_cmds COMMAND $<TARGET_FILE:kpak> pack "${DEMO_STAGE}/empty" -o "${DEMO_PKG}/in.${pkg}.kpak")
endforeach()
if(DEMO_PROTOC)
  # Message definitions: one descriptor set per message id, as the scripts load them.
  list(APPEND demo_cmds
    COMMAND ${DEMO_PROTOC} -I "${DEMO_SRC}/proto" --descriptor_set_out=${DEMO_STAGE}/pb/MSG_1.pb.bytes login.proto
    COMMAND ${DEMO_PROTOC} -I "${DEMO_SRC}/proto" --descriptor_set_out=${DEMO_STAGE}/pb/MSG_4.pb.bytes map.proto
    COMMAND $<TARGET_FILE:kpak> pack "${DEMO_STAGE}/pb" -o "${DEMO_PKG}/in.pb.kpak")
else()
  message(WARNING "protoc not found: the demo content is built without its message definitions")
endif()
list(APPEND demo_cmds
  COMMAND $<TARGET_FILE:kpak> manifest "${DEMO_PKG}" -o "${DEMO_PKG}/android.kpak"
  COMMAND $<TARGET_FILE:kpak> filelist "${DEMO_PKG}" -o "${DEMO_DATA}/UpdateFile.kpak" --version 1
  COMMAND $<TARGET_FILE:kpak> encrypt "${DEMO_SRC}/config/BaseConfig.json" -o "${DEMO_DATA}/BaseConfig.kpak"
  COMMAND ${CMAKE_COMMAND} -E copy "${DEMO_SRC}/config/language.txt" "${DEMO_SRC}/config/assets_default.txt" "${DEMO_DATA}/"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${DEMO_SRC}/config" "${DEMO_SERVER}/config"
  # The newer da.common replaces the installed package as a whole, so it carries the installed
  # tables (resource ids, actions) with the newer common table and the tips over them.
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${DEMO_SRC}/packages/da.common" "${DEMO_STAGE}/update/da.common"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${DEMO_SRC}/update/da.common" "${DEMO_STAGE}/update/da.common"
  COMMAND ${CMAKE_COMMAND} -E copy "${DEMO_GEN}/tips.json" "${DEMO_STAGE}/update/da.common/data/tips.json"
  COMMAND $<TARGET_FILE:kpak> pack "${DEMO_STAGE}/update/da.common" -o "${DEMO_SERVER}/cdn/android/2/da.common.kpak"
  COMMAND $<TARGET_FILE:kpak> filelist "${DEMO_SERVER}/cdn/android/2" -o "${DEMO_SERVER}/cdn/android/UpdateFile.kpak" --version 2
  COMMAND ${CMAKE_COMMAND} -E touch "${PROJECT_BINARY_DIR}/demo-data.stamp")

add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/demo-data.stamp"
  ${demo_cmds}
  DEPENDS ${demo_inputs} "${DEMO_GEN}/tips.json" kpak pack_scripts
  COMMENT "Building the demo content into demo-data and demo-server"
  VERBATIM)
add_custom_target(demo_data ALL DEPENDS "${PROJECT_BINARY_DIR}/demo-data.stamp")

# The whole-program tests read demo-data and demo-server: build the content before them.
function(_demo_order_tests)
  foreach(t e2e_test_demo e2e_test_demo_server e2e_test_demo_content)
    if(TARGET ${t})
      add_dependencies(${t} demo_data devserver client)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _demo_order_tests)
