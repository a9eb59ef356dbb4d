# `make package`: a .deb of what `make install` installs, by CPack. dpkg-shlibdeps works out the
# Depends line from the libraries the program links, so it follows whatever the build used.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantorel-image-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vantorel)
set(CPACK_PACKAGE_CONTACT "Vantorel <support@${VANTOREL_SITE_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compress, convert, resize and crop images offline")
# The summary is the Description's first line; this is the text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vantorel Image Tools is a desktop program that makes pictures smaller and
changes their format, one file at a time, working on local files only.
It reads JPEG, PNG, WebP, TIFF, GIF and BMP files and writes those formats
and AVIF, with a quality or a largest file size, an optional resize or crop,
and the choice of keeping the colour profile; other metadata is dropped.
A second tab exports a list of images into one PDF.

The command-line program vantorel does the same for many files and
folders at once, in parallel, for scripts, and shows the metadata
an image carries.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VANTOREL_SITE_HOST}/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The build keeps debugging information; a package for users does not.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
