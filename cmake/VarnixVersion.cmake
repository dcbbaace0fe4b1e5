# The version text of GetDMVersion, made from the one project version: major, minor and patch
# written with at least two digits, then the tweak (18.1.14.1 gives "18.01.14.1").
function(varnix_two_digits value out)
  if(value LESS 10)
    set(value "0${value}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

varnix_two_digits(${PROJECT_VERSION_MAJOR} VARNIX_V_MAJOR)
varnix_two_digits(${PROJECT_VERSION_MINOR} VARNIX_V_MINOR)
varnix_two_digits(${PROJECT_VERSION_PATCH} VARNIX_V_PATCH)
set(VARNIX_VERSION_TEXT "${VARNIX_V_MAJOR}.${VARNIX_V_MINOR}.${VARNIX_V_PATCH}.${PROJECT_VERSION_TWEAK}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/varnix_version.h.in ${PROJECT_BINARY_DIR}/generated/varnix_version.h @ONLY)
target_include_directories(varnix_interface PRIVATE ${PROJECT_BINARY_DIR}/generated)
