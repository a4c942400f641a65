# Run at install time: writes the desktop entry for the program installed at
# program and installs it with the icons under datadir (applications/, icons/).
# A macro, so that what it installs is listed in the install manifest.

# A path as one argument of a desktop entry's Exec key: quoted, with the characters
# that are special inside quotes escaped, then with the backslashes that a desktop
# file's string values need doubled, and % doubled for the field codes.
function(tavolmera_exec_argument path out)
  string(REPLACE "\\" "\\\\" quoted "${path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

macro(tavolmera_install_desktop datadir program srcdir bindir)
  tavolmera_exec_argument("${program}" TAVOLMERA_EXEC)
  configure_file("${srcdir}/desktop/tavolmera.desktop.in" "${bindir}/desktop/tavolmera.desktop" @ONLY)
  file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${bindir}/desktop/tavolmera.desktop")
  foreach(size 48 128 256)
    file(INSTALL DESTINATION "${datadir}/icons/hicolor/${size}x${size}/apps" TYPE FILE
         RENAME tavolmera.png FILES "${srcdir}/icons/tavolmera-${size}.png")
  endforeach()
  file(INSTALL DESTINATION "${datadir}/icons/hicolor/scalable/apps" TYPE FILE
       FILES "${srcdir}/icons/tavolmera.svg")
endmacro()
