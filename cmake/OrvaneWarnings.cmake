# Warnings for all of the project's own targets.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(ORVANE_WERROR)
  add_compile_options(-Werror)
endif()
