# The version a build says it is, taken from the repository: the same for
# every build of one commit, wherever and whenever it is built.
#
#   the release commit itself      1.1.0.0
#   23 commits after it            1.1.0.23-g1a2b3c4   (resource 1,1,0,23)
#   no release among its ancestors 1.1.0.0-unrecorded-g1a2b3c4
#   sources without git            1.1.0.0-nogit       (build day 0)
#
# releases.txt names the commit each release was built from. A release's
# line written in the release commit itself cannot name that commit: a line
# without a commit stands for the commit that added it.
#
# fbsweep_build_version(SOURCE_DIR PROJECT_VERSION TEXT_VAR DAY_VAR) sets
# TEXT_VAR to the text above and DAY_VAR to the commit's date in UTC as
# yyyymmdd (0 when unknown).
#
# As a script it prints "TEXT DAY" for the folder given:
#   cmake -DSOURCE_DIR=. -P cmake/BuildVersion.cmake

function(_fbsweep_git out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 LC_ALL=C "${FBSWEEP_GIT}" -C "${_fbsweep_src}" ${ARGN}
    OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0)
    set(${out} "${text}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

function(fbsweep_build_version source_dir project_version text_var day_var)
  set(_fbsweep_src "${source_dir}")
  find_program(FBSWEEP_GIT git)
  set(head "")
  set(top "")
  if(FBSWEEP_GIT)
    # Ask git rather than look for a .git folder: a worktree has a .git
    # file, and sources unpacked inside another repository are not its.
    _fbsweep_git(top rev-parse --show-toplevel)
    _fbsweep_git(head rev-parse --verify -q HEAD)
  endif()
  if(top)
    file(REAL_PATH "${top}" top)
  endif()
  file(REAL_PATH "${source_dir}" source_real)
  if(NOT head OR NOT top STREQUAL source_real)
    set(${text_var} "${project_version}.0-nogit" PARENT_SCOPE)
    set(${day_var} 0 PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${head}" 0 7 short)
  _fbsweep_git(day log -1 --format=%cd --date=format-local:%Y%m%d HEAD)
  if(NOT day MATCHES "^[0-9]+$")
    set(day 0)
  endif()

  # The newest listed release that HEAD is, or descends from.
  set(release "")
  set(release_commit "")
  if(EXISTS "${source_dir}/releases.txt")
    file(STRINGS "${source_dir}/releases.txt" lines REGEX "^[0-9]+\\.[0-9]+\\.[0-9]+")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+)[ \t]*([0-9a-f]*)")
        continue()
      endif()
      set(number "${CMAKE_MATCH_1}")
      set(commit "${CMAKE_MATCH_2}")
      if(NOT commit)
        string(REPLACE "." "\\." pattern "${number}")
        _fbsweep_git(added log --reverse --format=%H "-G^${pattern}([[:space:]]|$)" HEAD -- releases.txt)
        string(REGEX MATCH "^[0-9a-f]+" commit "${added}")
      endif()
      if(NOT commit)
        continue()
      endif()
      execute_process(COMMAND "${FBSWEEP_GIT}" -C "${source_dir}" merge-base --is-ancestor "${commit}" HEAD
        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      if(rc EQUAL 0)
        set(release "${number}")
        set(release_commit "${commit}")
      endif()
    endforeach()
  endif()
  if(NOT release)
    set(${text_var} "${project_version}.0-unrecorded-g${short}" PARENT_SCOPE)
  else()
    _fbsweep_git(count rev-list --count "${release_commit}..HEAD")
    if(count STREQUAL "0")
      set(${text_var} "${release}.0" PARENT_SCOPE)
    else()
      set(${text_var} "${release}.${count}-g${short}" PARENT_SCOPE)
    endif()
  endif()
  set(${day_var} "${day}" PARENT_SCOPE)
endfunction()

# The four numbers of the exe's version resource, from the text: the fourth
# (commits since the release) stops at 65535, the most a resource holds.
function(fbsweep_version_numbers text out)
  if(NOT text MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "FBSWEEP_VERSION_TEXT \"${text}\" does not start with four numbers (1.1.0.0)")
  endif()
  set(build "${CMAKE_MATCH_4}")
  if(build GREATER 65535)
    set(build 65535)
  endif()
  set(${out} "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${build}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE_DIR)
    set(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/..")
  endif()
  file(STRINGS "${SOURCE_DIR}/CMakeLists.txt" project_line REGEX "^project\\(fbsweep VERSION")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" project_version "${project_line}")
  fbsweep_build_version("${SOURCE_DIR}" "${project_version}" text day)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text} ${day}")
endif()
