# One warning set for every target. Warnings stop the build only where the project's own checks
# ask for it (the presets, scripts/test.sh, CI): a packager's flags or a newer compiler must not
# break a plain build over a warning.
option(QUORVANE_WERROR "Treat warnings as errors" OFF)

function(quorvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -pedantic -Wshadow)
  if(QUORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
