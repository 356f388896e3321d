# Run by cpack on the staged files before they are packed, doing what
# Debian's own tools do to a package: the door stripped of its symbols and of
# the compiler's notes, the man page and the changelog compressed (gzip -9n:
# no name or time stored, so the same files give the same package), and
# lintian's overrides in place.
function(quorvane_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}: failed")
  endif()
endfunction()

file(GLOB_RECURSE doors "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/quorvane")
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/quorvane.1")
if(NOT doors OR NOT pages)
  message(FATAL_ERROR "the door or its man page is not among the staged files")
endif()
get_filename_component(bin "${doors}" DIRECTORY)
get_filename_component(share "${bin}/../share" ABSOLUTE)

quorvane_run(strip --remove-section=.comment --remove-section=.note "${doors}")
quorvane_run(gzip -9nf "${pages}")

# The changelog's newest entry names the version being packaged.
set(changelog "${CPACK_QUORVANE_PACKAGING_DIR}/changelog")
file(STRINGS "${changelog}" heading LIMIT_COUNT 1)
string(FIND "${heading}" "quorvane (${CPACK_DEBIAN_PACKAGE_VERSION}) " at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "packaging/changelog starts with \"${heading}\": add an entry for "
                      "${CPACK_DEBIAN_PACKAGE_VERSION}, the version of the built door")
endif()
file(COPY_FILE "${changelog}" "${share}/doc/quorvane/changelog")
quorvane_run(gzip -9nf "${share}/doc/quorvane/changelog")

file(MAKE_DIRECTORY "${share}/lintian/overrides")
file(COPY_FILE "${CPACK_QUORVANE_PACKAGING_DIR}/lintian-overrides"
     "${share}/lintian/overrides/quorvane")
