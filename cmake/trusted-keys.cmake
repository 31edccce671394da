# The trusted keys file that the package installs as conf/trusted-keys, and
# root's program verifies a release's signature with
# (admin/signature/trusted_keys.h gives its format). ORVANE_TRUSTED_KEYS
# names a minisign public key file (or a file of several, one after
# another), or a folder whose *.pub files each hold one, taken in the C
# locale's order of their names. The build writes them one after another
# into conf/trusted-keys of the build folder, again whenever a key file
# changes or a .pub file comes or goes; a file that is not minisign public
# keys fails the configure and is named. A folder without keys gives an
# empty file: that package then verifies no release.
set(ORVANE_TRUSTED_KEYS "${PROJECT_SOURCE_DIR}/packaging/keys" CACHE PATH
    "The trusted public keys: a minisign public key file, a file of several, or a folder of *.pub files (default: packaging/keys/)")
get_filename_component(keys_path "${ORVANE_TRUSTED_KEYS}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
if(IS_DIRECTORY "${keys_path}")
  file(GLOB key_files CONFIGURE_DEPENDS "${keys_path}/*.pub")
  list(SORT key_files)
elseif(EXISTS "${keys_path}")
  set(key_files "${keys_path}")
else()
  message(FATAL_ERROR "ORVANE_TRUSTED_KEYS: ${keys_path} is neither a file nor a folder")
endif()

# orvane_check_keys(FILE TEXT): fails the configure unless TEXT is minisign
# public keys, two lines each: "untrusted comment: ...", then 56 base64
# characters starting "RW" (the base64 of the algorithm "Ed").
function(orvane_check_keys file text)
  set(number 0)
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${text}" ${end} -1 text)
    endif()
    math(EXPR number "${number} + 1")
    math(EXPR odd "${number} % 2")
    string(LENGTH "${line}" length)
    if(odd)
      string(FIND "${line}" "untrusted comment: " at)
      set(good 0)
      if(at EQUAL 0)
        set(good 1)
      endif()
    else()
      set(good 0)
      if(length EQUAL 56 AND line MATCHES "^RW[A-Za-z0-9+/]+$")
        set(good 1)
      endif()
    endif()
    if(NOT good)
      message(FATAL_ERROR "ORVANE_TRUSTED_KEYS: ${file} line ${number} is not part of a minisign public key "
                          "(packaging/keys/README.md)")
    endif()
  endwhile()
  math(EXPR odd "${number} % 2")
  if(odd)
    message(FATAL_ERROR "ORVANE_TRUSTED_KEYS: ${file} ends with a comment that no key line follows")
  endif()
endfunction()

# A build with its tests also trusts a key of its own, made here once with
# minisign (no password) into test-release-key/ of the build folder, whose
# secret half the tests sign their releases with
# (tests/support/sign_release.sh). Such a package trusts a key that only
# this build folder holds; a release is built without tests
# (scripts/release.sh), so it trusts ORVANE_TRUSTED_KEYS alone.
option(ORVANE_TEST_RELEASE_KEY "Trust a key of this build folder's own, for the tests' signed releases" ${ORVANE_BUILD_TESTS})
if(ORVANE_TEST_RELEASE_KEY)
  set(ORVANE_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/test-release-key)
  if(NOT EXISTS ${ORVANE_TEST_KEY_DIR}/release.pub OR NOT EXISTS ${ORVANE_TEST_KEY_DIR}/release.key)
    find_program(MINISIGN minisign)
    if(NOT MINISIGN)
      message(FATAL_ERROR "minisign is missing: it makes the tests' release key (scripts/install-deps.sh installs it; "
                          "or configure with -DORVANE_TEST_RELEASE_KEY=OFF)")
    endif()
    file(REMOVE_RECURSE ${ORVANE_TEST_KEY_DIR})
    file(MAKE_DIRECTORY ${ORVANE_TEST_KEY_DIR})
    execute_process(COMMAND ${MINISIGN} -G -W -p ${ORVANE_TEST_KEY_DIR}/release.pub -s ${ORVANE_TEST_KEY_DIR}/release.key
                    RESULT_VARIABLE made OUTPUT_QUIET ERROR_VARIABLE why)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "minisign could not make the tests' release key: ${why}")
    endif()
  endif()
  list(APPEND key_files ${ORVANE_TEST_KEY_DIR}/release.pub)
endif()

set(trusted_keys "")
foreach(f ${key_files})
  file(READ "${f}" text)
  orvane_check_keys("${f}" "${text}")
  if(NOT text STREQUAL "" AND NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  string(APPEND trusted_keys "${text}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${key_files})
set(ORVANE_TRUSTED_KEYS_FILE ${CMAKE_BINARY_DIR}/conf/trusted-keys)
# Written only when it changes, so that a configure does not make the
# package's files look new.
file(WRITE ${CMAKE_BINARY_DIR}/conf/trusted-keys.new "${trusted_keys}")
file(COPY_FILE ${CMAKE_BINARY_DIR}/conf/trusted-keys.new ${ORVANE_TRUSTED_KEYS_FILE} ONLY_IF_DIFFERENT)
file(REMOVE ${CMAKE_BINARY_DIR}/conf/trusted-keys.new)
string(REGEX MATCHALL "\n" lines "${trusted_keys}")
list(LENGTH lines count)
math(EXPR count "${count} / 2")
message(STATUS "Trusted release keys: ${count}, from ${keys_path}")
