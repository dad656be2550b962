# Warnings for our own targets only; system headers stay quiet. They are errors, in the test build
# (-Og) and the ordinary one alike; TARNWICK_WARNINGS_AS_ERRORS=OFF is for a compiler newer than
# the one the code is kept clean with (g++ 12), whose new warnings should not stop a build.
option(TARNWICK_WARNINGS_AS_ERRORS "Our targets' warnings are errors" ON)
function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers
                         $<$<BOOL:${TARNWICK_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
