# Dear ImGui from Debian's libimgui-dev (1.86).  Its libimgui.a holds the
# core and the back ends (SDL2 and OpenGL 3 among them); a program links
# only the objects it uses, so the core alone pulls in no window system.
find_path(SKV_IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(SKV_IMGUI_LIBRARY NAMES libimgui.a imgui REQUIRED)
# The library's own rasteriser comes from Debian's stb build (libstb-dev);
# the launcher builds its atlas with the FreeType builder of libimgui.a
# instead (fonts are files from anywhere), so FreeType is linked too.
find_library(SKV_STB_LIBRARY NAMES stb REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SKV_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
add_library(skv_imgui INTERFACE)
target_include_directories(skv_imgui SYSTEM INTERFACE ${SKV_IMGUI_INCLUDE_DIR} ${SKV_IMGUI_INCLUDE_DIR}/backends)
target_link_libraries(skv_imgui INTERFACE ${SKV_IMGUI_LIBRARY} PkgConfig::SKV_FREETYPE ${SKV_STB_LIBRARY} m)
