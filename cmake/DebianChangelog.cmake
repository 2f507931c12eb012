# dipolo_debian_changelog(INPUT OUTPUT PACKAGE MAINTAINER NEWEST_VERSION_VAR): writes the changes
# of CHANGELOG.md as a Debian changelog, which a native Debian package ships as changelog.gz, and
# sets NEWEST_VERSION_VAR to the version of its first section.
#
# Every section "## VERSION (YYYY-MM-DD)" becomes one entry, newest first as in the input:
#
#   dipolo (1.0.0) unstable; urgency=medium
#
#     The first release.
#     * A change ...
#       continued.
#
#    -- dipolo maintainers <...>  Tue, 22 Dec 2026 00:00:00 +0000
#
# A "- " item becomes "* ", every line is indented by two blanks, and the text before the first
# section (the file's heading and introduction) is left out.

# The weekday of a Gregorian date (Zeller's congruence).
function(_dipolo_weekday year month day out)
  if(month LESS 3)
    math(EXPR month "${month} + 12")
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR k "${year} % 100")
  math(EXPR j "${year} / 100")
  math(EXPR h "(${day} + (13 * (${month} + 1)) / 5 + ${k} + ${k} / 4 + ${j} / 4 + 5 * ${j}) % 7")
  list(GET _DIPOLO_WEEKDAYS ${h} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()
set(_DIPOLO_WEEKDAYS Sat Sun Mon Tue Wed Thu Fri)
set(_DIPOLO_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

function(dipolo_debian_changelog input output package maintainer newest_version_out)
  file(READ ${input} content)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  # One list item a line; a semicolon of the text is kept apart from the list's.
  string(REPLACE ";" "@DIPOLO_SEMICOLON@" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(newest "")
  set(text "")
  set(trailer "")
  set(in_entry FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(version ${CMAKE_MATCH_1})
      if(newest STREQUAL "")
        set(newest ${version})
      endif()
      set(year ${CMAKE_MATCH_2})
      math(EXPR month "${CMAKE_MATCH_3}")
      math(EXPR day "${CMAKE_MATCH_4}")
      _dipolo_weekday(${year} ${month} ${day} weekday)
      math(EXPR month_index "${month} - 1")
      list(GET _DIPOLO_MONTHS ${month_index} month_name)
      string(APPEND text "${trailer}${package} (${version}) unstable; urgency=medium\n\n")
      set(trailer
          "\n -- ${maintainer}  ${weekday}, ${CMAKE_MATCH_4} ${month_name} ${year} 00:00:00 +0000\n\n")
      set(in_entry TRUE)
    elseif(in_entry AND line MATCHES "^- (.*)$")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(in_entry AND line MATCHES "^  (.*)$")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    elseif(in_entry AND NOT line STREQUAL "")
      string(APPEND text "  ${line}\n")
    endif()
  endforeach()
  if(NOT in_entry)
    message(FATAL_ERROR "${input} has no section \"## VERSION (YYYY-MM-DD)\"")
  endif()
  string(REGEX REPLACE "\n+$" "\n" trailer "${trailer}")
  string(REPLACE "@DIPOLO_SEMICOLON@" ";" text "${text}${trailer}")
  file(WRITE ${output} "${text}")
  set(${newest_version_out} ${newest} PARENT_SCOPE)
endfunction()
