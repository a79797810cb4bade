# What makes the shipped programs small and the same bytes on every machine:
# build paths mapped out of them, no link time in the PE header, and their
# debug information moved into a file of its own beside them.

# The program's version, in one place: the version resources, varnel-stamp
# --version and the packages all take it from here.
set(VARNEL_VERSION ${PROJECT_VERSION})
# The short form in the names of the downloads (varnel-1.0-setup.exe).
set(VARNEL_RELEASE ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(VARNEL_COPYRIGHT_YEAR 2026)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../resources/varnel_version.h.in
               ${CMAKE_BINARY_DIR}/generated/varnel_version.h @ONLY)
set(VARNEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

if(NOT MSVC)
  # __FILE__ and the debug information name files relative to the checkout,
  # wherever it lies (the build tree is inside it).
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
endif()
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# Moves the debug information of a shipped program into PROGRAM.debug beside
# it, strips the program and links the two by name and checksum, so that a
# debugger still finds the symbols. objcopy writes a new PE header, with the
# time taken from SOURCE_DATE_EPOCH: 0 keeps it as the linker left it, empty.
# Only the optimised builds ship; the sanitizer builds keep their symbols in place.
function(varnel_split_debug_info target)
  if(MSVC OR NOT CMAKE_OBJCOPY OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    return()
  endif()
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
