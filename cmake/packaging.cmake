# Installation into the usual places, and a .deb through CPack whose dependencies
# dpkg-shlibdeps reads off the installed binaries.
include(GNUInstallDirs)

# Who ships the package: a maker building its own release sets these.
set(ZL_PACKAGE_MAINTAINER "Zhulan Software <packages@zhulan.example>" CACHE STRING
    "Maintainer of the .deb, as 'Name <address>'")
set(ZL_PROJECT_URL "https://zhulan.example/zhulan-preview" CACHE STRING
    "Home page named in the package and its AppStream metainfo")
set(ZL_SCREENSHOT_URL "https://zhulan.example/zhulan-preview/screenshot.png" CACHE STRING
    "Where software centres fetch the screenshot (demo/screenshot.png published there)")
set(ZL_COPYRIGHT_HOLDER "Zhulan Software" CACHE STRING "Copyright holder in the package's copyright file")
set(ZL_LICENSE_NAME "proprietary" CACHE STRING "License short name in the copyright file")
set(ZL_LICENSE_TEXT "All rights reserved." CACHE STRING "License text in the copyright file")
set(ZL_APPSTREAM_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX expression for the AppStream metainfo")
# Reverse DNS of the maker's domain (here the documentation domain example.com,
# whose top-level domain software centres know), as software centres expect.
set(ZL_APPSTREAM_ID "com.example.zhulan_preview" CACHE STRING "AppStream component id (reverse domain)")
set(ZL_APPSTREAM_DEVELOPER_ID "com.example" CACHE STRING "AppStream developer id")
# The id earlier releases had: software centres keep existing installs matched.
set(ZL_APPSTREAM_FORMER_ID "example.zhulan.zhulan_preview" CACHE STRING "AppStream component id of earlier releases")
# A build folder configured before the id changed still caches the former
# defaults; a component that provides its own id is refused, so it takes the new.
if(ZL_APPSTREAM_ID STREQUAL ZL_APPSTREAM_FORMER_ID)
  set(ZL_APPSTREAM_ID "com.example.zhulan_preview" CACHE STRING "AppStream component id (reverse domain)" FORCE)
  if(ZL_APPSTREAM_DEVELOPER_ID STREQUAL "example.zhulan")
    set(ZL_APPSTREAM_DEVELOPER_ID "com.example" CACHE STRING "AppStream developer id" FORCE)
  endif()
endif()

# Release date: the build time, or SOURCE_DATE_EPOCH for a reproducible build.
string(TIMESTAMP ZL_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP ZL_RELEASE_DAY "%Y-%m-%d" UTC)
string(TIMESTAMP ZL_COPYRIGHT_YEAR "%Y" UTC)

set(ZL_PACKAGE_FILES ${PROJECT_BINARY_DIR}/package)
configure_file(cmake/debian/copyright.in ${ZL_PACKAGE_FILES}/copyright @ONLY)
configure_file(cmake/debian/changelog.in ${ZL_PACKAGE_FILES}/changelog @ONLY)
configure_file(app/desktop/zhulan-preview.metainfo.xml.in ${ZL_PACKAGE_FILES}/${ZL_APPSTREAM_ID}.metainfo.xml @ONLY)
# Debian keeps changelogs and manual pages compressed, without a time stamp.
foreach(pair "${ZL_PACKAGE_FILES}/changelog|changelog.gz" "${PROJECT_SOURCE_DIR}/app/desktop/zhulan-preview.1|zhulan-preview.1.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${ZL_PACKAGE_FILES}/${to} COMMAND gzip -9n -c ${from} > ${ZL_PACKAGE_FILES}/${to}
                     DEPENDS ${from} VERBATIM)
  list(APPEND zl_compressed ${ZL_PACKAGE_FILES}/${to})
endforeach()
add_custom_target(zl_package_files ALL DEPENDS ${zl_compressed})

install(TARGETS zhulan-preview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The browser control is opened on the first download, from the program's own
# library folder.
install(TARGETS zl_gtk_browser LIBRARY DESTINATION ${ZL_PRIVATE_LIBDIR})
install(FILES app/desktop/zhulan-preview.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${ZL_ICON_SIZES})
  install(FILES app/desktop/zhulan-preview-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME zhulan-preview.png)
endforeach()
install(FILES app/desktop/zhulan-preview.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ZL_PACKAGE_FILES}/${ZL_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ZL_PACKAGE_FILES}/zhulan-preview.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZL_PACKAGE_FILES}/copyright ${ZL_PACKAGE_FILES}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zhulan-preview)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zhulan-preview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Preview and download a software maker's products")
# The extended description; CPack puts the summary before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small desktop tool that lists the products of a software maker from its
online catalogue, shows the chosen product's preview picture (often an
animated one) and opens it at its natural size when the pointer rests on it.
Its download button downloads the chosen product through an embedded,
never shown web browser, with a save dialog and a progress window.")
set(CPACK_PACKAGE_CONTACT "${ZL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZL_PROJECT_URL}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese titles need a CJK font; WenQuanYi is what the program is tested with.
# libcurl is opened at run time, so dpkg-shlibdeps cannot see it. 7.85 is the
# first with CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR, which hold
# requests to http and https (and 7.84 the first initialised safely while other
# threads run).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, libcurl4 (>= 7.85)")
set(CPACK_STRIP_FILES ON)
include(CPack)
