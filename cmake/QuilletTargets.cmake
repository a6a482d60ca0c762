# Helpers that let each area add sources and tests without editing build files:
# a library picks up every source below its folder, and every folder of tests
# becomes one test program.

# Re-runs a target's moc step whenever its globbed file list changes. With
# Ninja, moc's step only depends on the files it has already seen, so a newly
# added QObject header would go unnoticed by an existing build folder.
# CMake 3.25 offers no property for this: AUTOGEN_TARGET_DEPENDS becomes an
# order-only dependency under Ninja and never re-runs the step. What the step
# does depend on is every CMake file read while configuring (they are listed in
# its dependency file), so the listing is kept as a CMake file of its own,
# rewritten only when it changes, and included.
function(quillet_track_sources target)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.cmake")
  string(REPLACE ";" "\n# " listing "# ${ARGN}\n")
  set(previous "")
  if(EXISTS "${list_file}")
    file(READ "${list_file}" previous)
  endif()
  if(NOT previous STREQUAL listing)
    file(WRITE "${list_file}" "${listing}")
  endif()
  include("${list_file}")
endfunction()

# quillet_library(<target> <folder> [LINKS <deps>...])
# Sources are globbed (CONFIGURE_DEPENDS re-globs on build). A library with no
# sources yet is an INTERFACE library so that its dependants still link.
function(quillet_library target folder)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${folder}/*.cpp" "${folder}/*.h" "${folder}/*.qrc")
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${target} STATIC ${sources})
    quillet_track_sources(${target} ${sources})
    target_precompile_headers(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/precompiled.h")
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# quillet_test_suites(<group> <libraries> <main target>)
# Every folder tests/<group>/<area> holding .cpp files becomes the test program
# test_<group>_<area>, labelled <group>. A folder may hold a CMakeLists.txt of
# its own for extras (helper programs, definitions); it sees QUILLET_TEST_TARGET.
function(quillet_test_suites group libraries main)
  # The shared precompiled header is built by a small object library linked
  # like the group's programs, so its compile options match theirs.
  add_library(quillet_${group}_test_pch OBJECT "${PROJECT_SOURCE_DIR}/cmake/precompiled_tests.cpp")
  target_precompile_headers(quillet_${group}_test_pch PRIVATE "${PROJECT_SOURCE_DIR}/cmake/precompiled_tests.h")
  target_link_libraries(quillet_${group}_test_pch PRIVATE ${libraries} ${main} quillet_test_support)
  file(GLOB areas LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${group}/*")
  foreach(area_dir ${areas})
    if(NOT IS_DIRECTORY "${area_dir}")
      continue()
    endif()
    get_filename_component(area "${area_dir}" NAME)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${area_dir}/*.cpp" "${area_dir}/*.h" "${area_dir}/*.qrc")
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")
    if(NOT compiled)
      continue()
    endif()
    set(target test_${group}_${area})
    add_executable(${target} ${sources})
    quillet_track_sources(${target} ${sources})
    # One precompiled header per group, not per program: each is ~150 MB.
    target_precompile_headers(${target} REUSE_FROM quillet_${group}_test_pch)
    target_link_libraries(${target} PRIVATE ${libraries} ${main} quillet_test_support)
    target_compile_definitions(${target} PRIVATE
      QUILLET_TEST_DATA_DIR="${area_dir}/data"
      QUILLET_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
    add_dependencies(quillet_${group}_tests ${target})
    # A folder's CMakeLists.txt may add CTest properties for its tests (say,
    # a RESOURCE_LOCK) by setting QUILLET_TEST_PROPERTIES with PARENT_SCOPE.
    set(QUILLET_TEST_PROPERTIES "")
    if(EXISTS "${area_dir}/CMakeLists.txt")
      set(QUILLET_TEST_TARGET ${target})
      add_subdirectory("${area_dir}" "${CMAKE_CURRENT_BINARY_DIR}/${group}/${area}")
    endif()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${group} TIMEOUT 300 ${QUILLET_TEST_PROPERTIES})
  endforeach()
endfunction()

# quillet_benchmark(<file.cpp> <libraries>): one program per file, bench_<name>.
function(quillet_benchmarks libraries)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(source ${sources})
    get_filename_component(name "${source}" NAME_WE)
    add_executable(bench_${name} ${source})
    target_link_libraries(bench_${name} PRIVATE ${libraries} benchmark::benchmark)
    add_dependencies(quillet_benchmarks bench_${name})
  endforeach()
endfunction()

# quillet_test_child(<target> <source> <definition> LINKS <deps>...)
# From a test folder's CMakeLists.txt: a small program the folder's tests start
# (a child to kill, a rival launch). Its source sits below the folder, so it is
# kept out of the test program itself, which finds the program's path in the
# compile definition <definition>.
function(quillet_test_child target source definition)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  set_source_files_properties("${source}" TARGET_DIRECTORY ${QUILLET_TEST_TARGET}
                              PROPERTIES HEADER_FILE_ONLY ON)
  add_executable(${target} "${source}")
  target_link_libraries(${target} PRIVATE ${ARG_LINKS})
  add_dependencies(${QUILLET_TEST_TARGET} ${target})
  target_compile_definitions(${QUILLET_TEST_TARGET} PRIVATE ${definition}="$<TARGET_FILE:${target}>")
endfunction()
