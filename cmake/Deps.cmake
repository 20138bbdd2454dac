# Every dependency comes from Debian's packages (the run script installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(Protobuf REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(glm REQUIRED)
find_package(Bullet REQUIRED)
if(CLIENT_BENCH)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(PC_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PC_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(PC_FREETYPE REQUIRED IMPORTED_TARGET freetype2)

set(LIBDIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})

add_library(deps::luajit INTERFACE IMPORTED)
target_include_directories(deps::luajit INTERFACE /usr/include/luajit-2.1)
target_link_libraries(deps::luajit INTERFACE ${LIBDIR}/libluajit-5.1.a dl m)

# cjson, LPeg and LuaSocket: their static archives, linked against the LuaJIT headers
# (their pkg-config files would pull in the reference Lua runtime).
add_library(deps::lua_modules INTERFACE IMPORTED)
target_link_libraries(deps::lua_modules INTERFACE
  ${LIBDIR}/liblua5.1-cjson.a ${LIBDIR}/liblua5.1-lpeg.a ${LIBDIR}/liblua5.1-socket.a deps::luajit)

add_library(deps::protobuf INTERFACE IMPORTED)
target_link_libraries(deps::protobuf INTERFACE protobuf::libprotobuf)

add_library(deps::asio INTERFACE IMPORTED)
target_compile_definitions(deps::asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(deps::asio INTERFACE Threads::Threads)

add_library(deps::curl INTERFACE IMPORTED)
target_link_libraries(deps::curl INTERFACE CURL::libcurl)
add_library(deps::ssl INTERFACE IMPORTED)
target_link_libraries(deps::ssl INTERFACE OpenSSL::SSL OpenSSL::Crypto)
add_library(deps::zlib INTERFACE IMPORTED)
target_link_libraries(deps::zlib INTERFACE ZLIB::ZLIB)
add_library(deps::json INTERFACE IMPORTED)
target_link_libraries(deps::json INTERFACE nlohmann_json::nlohmann_json)
add_library(deps::sqlite INTERFACE IMPORTED)
target_link_libraries(deps::sqlite INTERFACE SQLite::SQLite3)
add_library(deps::glm INTERFACE IMPORTED)
target_link_libraries(deps::glm INTERFACE glm::glm)
target_compile_definitions(deps::glm INTERFACE GLM_FORCE_LEFT_HANDED GLM_ENABLE_EXPERIMENTAL)
add_library(deps::bullet INTERFACE IMPORTED)
target_include_directories(deps::bullet INTERFACE ${BULLET_INCLUDE_DIRS})
target_link_libraries(deps::bullet INTERFACE ${BULLET_LIBRARIES})
add_library(deps::recast INTERFACE IMPORTED)
target_include_directories(deps::recast INTERFACE /usr/include/recastnavigation)
target_link_libraries(deps::recast INTERFACE Recast Detour DetourCrowd DetourTileCache)
add_library(deps::zip INTERFACE IMPORTED)
target_link_libraries(deps::zip INTERFACE PkgConfig::PC_LIBZIP)
# stb_image from the system package, with two bounds checks added at configure time (both found
# by the image fuzzer): its JPEG Huffman decoder searches code lengths past the end of its table
# when the table is corrupt, and turns a code into a symbol index without checking it. Either
# makes a crafted file read outside the decoder's tables. A header without the expected lines
# (a newer release, which checks both itself) is used as it is.
set(STB_IMAGE_SYSTEM_HEADER /usr/include/stb/stb_image.h)
set(STB_IMAGE_CHECKED_DIR ${CMAKE_BINARY_DIR}/generated/stb-checked)
file(READ ${STB_IMAGE_SYSTEM_HEADER} stb_image_text)
function(stb_add_check anchor replacement)
  string(FIND "${stb_image_text}" "${anchor}" at)
  if(at EQUAL -1)
    message(STATUS "stb_image: the line to check is not there (a newer header): ${anchor}")
  else()
    string(REPLACE "${anchor}" "${replacement}" patched "${stb_image_text}")
    set(stb_image_text "${patched}" PARENT_SCOPE)
  endif()
endfunction()
# A code length of 17 means "not found"; the search stops there instead of reading on.
stb_add_check("   for (k=FAST_BITS+1 ; ; ++k)\n" "   for (k=FAST_BITS+1 ; k < 17; ++k)\n")
stb_add_check("   c = ((j->code_buffer >> (32 - k)) & stbi__bmask[k]) + h->delta[k];\n"
              "   c = ((j->code_buffer >> (32 - k)) & stbi__bmask[k]) + h->delta[k];\n   if (c < 0 || c >= 256) return -1; // symbol id out of bounds\n")
# Written beside, then copied only when it differs, so a re-configure rebuilds nothing.
file(MAKE_DIRECTORY ${STB_IMAGE_CHECKED_DIR}/stb)
file(WRITE ${STB_IMAGE_CHECKED_DIR}/stb_image.h.new "${stb_image_text}")
file(COPY_FILE ${STB_IMAGE_CHECKED_DIR}/stb_image.h.new ${STB_IMAGE_CHECKED_DIR}/stb/stb_image.h ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${STB_IMAGE_SYSTEM_HEADER})
add_library(deps::stb INTERFACE IMPORTED)
# The checked copy comes first, so <stb/stb_image.h> resolves to it; the other stb headers are
# the system's.
target_include_directories(deps::stb INTERFACE ${STB_IMAGE_CHECKED_DIR} /usr/include/stb)
# tinygltf is header-only (its implementation is compiled once, in engine/render/GltfModel.cpp);
# it reads JSON through nlohmann-json and would decode images through stb (switched off there).
find_path(TINYGLTF_INCLUDE_DIR tiny_gltf.h REQUIRED)
add_library(deps::tinygltf INTERFACE IMPORTED)
target_include_directories(deps::tinygltf INTERFACE ${TINYGLTF_INCLUDE_DIR})
target_link_libraries(deps::tinygltf INTERFACE deps::json deps::stb)
add_library(deps::freetype INTERFACE IMPORTED)
target_link_libraries(deps::freetype INTERFACE PkgConfig::PC_FREETYPE)
add_library(deps::pcre2 INTERFACE IMPORTED)
target_link_libraries(deps::pcre2 INTERFACE PkgConfig::PC_PCRE2)
# Dear ImGui: Debian ships headers and one static archive (with its backend objects: only the
# core objects are linked in, the engine drives it headless). Its font baking uses stb's
# truetype and rect packer, from libstb's static archive (that object alone is linked in).
add_library(deps::imgui INTERFACE IMPORTED)
target_include_directories(deps::imgui INTERFACE /usr/include/imgui)
target_link_libraries(deps::imgui INTERFACE ${LIBDIR}/libimgui.a ${LIBDIR}/libstb.a m)
add_library(deps::httplib INTERFACE IMPORTED)
# Debian builds cpp-httplib as a shared library: the header holds declarations only, and its
# class layouts depend on the same feature macros the library was compiled with.
target_compile_definitions(deps::httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
target_link_libraries(deps::httplib INTERFACE ${LIBDIR}/libcpp-httplib.so deps::ssl deps::zlib Threads::Threads)
