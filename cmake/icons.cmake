# The program's icon: a hand-drawn SVG and PNGs rendered from it (rsvg-convert
# -w N -h N app/desktop/zhulan-preview.svg), one per size desktops ask for.
set(ZL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(ZL_ICON_SOURCE ${PROJECT_SOURCE_DIR}/app/desktop)

# A hicolor tree in the build, so that the program run from the build finds its
# icon by name as the installed one does.
set(ZL_BUILD_ICON_FOLDER ${PROJECT_BINARY_DIR}/share/icons)
foreach(size ${ZL_ICON_SIZES})
  configure_file(${ZL_ICON_SOURCE}/zhulan-preview-${size}.png
                 ${ZL_BUILD_ICON_FOLDER}/hicolor/${size}x${size}/apps/zhulan-preview.png COPYONLY)
endforeach()
configure_file(${ZL_ICON_SOURCE}/zhulan-preview.svg ${ZL_BUILD_ICON_FOLDER}/hicolor/scalable/apps/zhulan-preview.svg
               COPYONLY)
