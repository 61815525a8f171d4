# The panels' artwork and the compiled-in resources, made at build time:
#  - calderwyn-artwork draws mixgfx.dat, the icons and contact-sheet.png from data/artwork;
#  - calderwyn-binarydata compiles the icons and the Montserrat cuts into calderwyn_resources,
#    which calderwyn_core links.
# Nothing generated is committed; the font comes from scripts/deps into deps/.

set(CALDERWYN_FONT_DIR "${CMAKE_SOURCE_DIR}/deps/package")
set(CALDERWYN_FONTS
    MontserratMedium_ttf "${CALDERWYN_FONT_DIR}/500Medium/Montserrat_500Medium.ttf"
    MontserratLight_ttf "${CALDERWYN_FONT_DIR}/300Light/Montserrat_300Light.ttf"
    MontserratThin_ttf "${CALDERWYN_FONT_DIR}/100Thin/Montserrat_100Thin.ttf"
    MontserratRegular_ttf "${CALDERWYN_FONT_DIR}/400Regular/Montserrat_400Regular.ttf")
set(_font_args)
set(_font_files)
list(LENGTH CALDERWYN_FONTS _n)
math(EXPR _last "${_n} - 1")
foreach(i RANGE 0 ${_last} 2)
    math(EXPR j "${i} + 1")
    list(GET CALDERWYN_FONTS ${i} symbol)
    list(GET CALDERWYN_FONTS ${j} path)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "Montserrat is missing (${path}): run scripts/deps")
    endif()
    list(APPEND _font_args font ${symbol} "${path}")
    list(APPEND _font_files "${path}")
endforeach()
set(CALDERWYN_FONT_LICENSE "${CALDERWYN_FONT_DIR}/LICENSE_FONT")

add_subdirectory("${CMAKE_SOURCE_DIR}/tools/artwork" "${CMAKE_BINARY_DIR}/tools/artwork")
add_subdirectory("${CMAKE_SOURCE_DIR}/tools/binarydata" "${CMAKE_BINARY_DIR}/tools/binarydata")

set(CALDERWYN_ARTWORK_DIR "${CMAKE_BINARY_DIR}/artwork")
set(CALDERWYN_MIXGFX "${CALDERWYN_ARTWORK_DIR}/mixgfx.dat")
set(CALDERWYN_ICONS
    PowerIconBlue.png PowerIconOff.png SIcon.png SIconOff.png ArrowF.png ArrowB.png MenuIcon.png
    DownIcon.png CogIcon.png TrashIcon.png TextIcon.png ResizeIcon.png HelpIcon.png SearchIcon.png
    HideIcon.png FadersIcon.png FolderBackIcon.png FolderIcon.png)
set(_icon_files)
set(_icon_args)
foreach(icon IN LISTS CALDERWYN_ICONS)
    list(APPEND _icon_files "${CALDERWYN_ARTWORK_DIR}/icons/${icon}")
    list(APPEND _icon_args resource ${icon} "${CALDERWYN_ARTWORK_DIR}/icons/${icon}")
endforeach()

add_custom_command(
    OUTPUT "${CALDERWYN_MIXGFX}" "${CALDERWYN_ARTWORK_DIR}/contact-sheet.png" ${_icon_files}
    COMMAND calderwyn-artwork --description "${CMAKE_SOURCE_DIR}/data/artwork"
            --fonts "${CALDERWYN_FONT_DIR}" --out "${CALDERWYN_ARTWORK_DIR}"
    DEPENDS calderwyn-artwork "${CMAKE_SOURCE_DIR}/data/artwork/images.txt"
            "${CMAKE_SOURCE_DIR}/data/artwork/panels.txt" ${_font_files}
    COMMENT "Drawing the artwork (mixgfx.dat, icons, contact sheet)"
    VERBATIM)
add_custom_target(calderwyn_artwork ALL DEPENDS "${CALDERWYN_MIXGFX}")

set(_resources_dir "${CMAKE_BINARY_DIR}/resources")
add_custom_command(
    OUTPUT "${_resources_dir}/BinaryData.h" "${_resources_dir}/BinaryData.cpp"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_resources_dir}"
    COMMAND calderwyn-binarydata "${_resources_dir}/BinaryData.h" "${_resources_dir}/BinaryData.cpp"
            ${_icon_args} ${_font_args}
    DEPENDS calderwyn-binarydata ${_icon_files} ${_font_files}
    COMMENT "Compiling the icons and fonts in"
    VERBATIM)
add_library(calderwyn_resources STATIC "${_resources_dir}/BinaryData.cpp")
target_include_directories(calderwyn_resources PUBLIC "${_resources_dir}")
target_link_libraries(calderwyn_core PUBLIC calderwyn_resources)
