# Build settings: config/settings.json is read at configure time into generated/client_config.h
# (namespace client_config). Numbers become ints, strings become text, arrays of numbers
# become byte arrays. The client, the packer and the dev server all include the same header.
set(CONFIG_JSON "${PROJECT_SOURCE_DIR}/config/settings.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CONFIG_JSON}")
file(READ "${CONFIG_JSON}" cfg)
string(JSON n LENGTH "${cfg}")
set(body "")
if(n GREATER 0)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON key MEMBER "${cfg}" ${i})
    if(key MATCHES "^_")
      continue()
    endif()
    string(JSON type TYPE "${cfg}" "${key}")
    string(JSON val GET "${cfg}" "${key}")
    if(type STREQUAL "NUMBER")
      string(APPEND body "inline constexpr long long ${key} = ${val};\n")
    elseif(type STREQUAL "STRING")
      string(APPEND body "inline constexpr const char* ${key} = \"${val}\";\n")
    elseif(type STREQUAL "ARRAY")
      string(JSON len LENGTH "${cfg}" "${key}")
      set(items "")
      math(EXPR l2 "${len} - 1")
      foreach(j RANGE ${l2})
        string(JSON v GET "${cfg}" "${key}" ${j})
        list(APPEND items "${v}")
      endforeach()
      list(JOIN items ", " joined)
      string(APPEND body "inline constexpr unsigned char ${key}[${len}] = {${joined}};\n")
    else()
      message(FATAL_ERROR "config/settings.json: ${key} has unsupported type ${type}")
    endif()
  endforeach()
endif()
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/generated/client_config.h" CONTENT
"// Generated from config/settings.json at configure time. Do not edit; never log these values.
#pragma once
namespace client_config {
${body}}  // namespace client_config
")
add_library(client_config INTERFACE)
target_include_directories(client_config INTERFACE ${PROJECT_BINARY_DIR}/generated)
