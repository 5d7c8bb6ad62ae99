# Installation into the usual places, and a .deb through CPack whose dependencies
# dpkg-shlibdeps reads off the installed binaries.
include(GNUInstallDirs)

install(TARGETS zhulan-preview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The browser control is opened on the first download, from the program's own
# library folder.
install(TARGETS zl_gtk_browser LIBRARY DESTINATION ${ZL_PRIVATE_LIBDIR})
install(FILES app/desktop/zhulan-preview.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 48 128 256)
  install(FILES app/desktop/zhulan-preview-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME zhulan-preview.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zhulan-preview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Preview and download a software maker's products")
set(CPACK_PACKAGE_CONTACT "Zhulan Software <zhulan@localhost>")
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
