# Turns the scroll text (UTF-8, 12 lines of exactly 71 characters) into the program's code page
# 437 bytes. Usage: cmake -DINPUT=<scroll_text.txt> -DOUTPUT=<scroll_lines.cpp> -P <this file>
# Any other line count or length, or a character outside blanks, letters, ( ) , . and
# é á ú ñ, stops the build with the offending line.
cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
if(text MATCHES ";|\\[|\\]|\\\\")
  message(FATAL_ERROR "${INPUT}: only blanks, letters, ( ) , . and é á ú ñ may appear")
endif()
string(REGEX REPLACE "\n$" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
list(LENGTH lines count)
if(NOT count EQUAL 12)
  message(FATAL_ERROR "${INPUT}: ${count} lines; the scroll text has exactly 12")
endif()

# The accented letters become single placeholder bytes for the length check, then octal escapes.
set(accents "é" "á" "ú" "ñ")
set(holders "{" "|" "}" "~")
set(codes "\\202" "\\240" "\\243" "\\244")  # 130, 160, 163, 164

set(body "")
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(NOT line MATCHES "^([A-Za-z (),.]|é|á|ú|ñ)*$")
    message(FATAL_ERROR "${INPUT}:${number}: only blanks, letters, ( ) , . and é á ú ñ may appear")
  endif()
  set(bytes "${line}")
  foreach(i RANGE 3)
    list(GET accents ${i} accent)
    list(GET holders ${i} holder)
    string(REPLACE "${accent}" "${holder}" bytes "${bytes}")
  endforeach()
  string(LENGTH "${bytes}" length)
  if(NOT length EQUAL 71)
    message(FATAL_ERROR "${INPUT}:${number}: ${length} characters; every line has exactly 71")
  endif()
  foreach(i RANGE 3)
    list(GET holders ${i} holder)
    list(GET codes ${i} code)
    string(REPLACE "${holder}" "${code}" bytes "${bytes}")
  endforeach()
  string(APPEND body "    \"${bytes}\",\n")
endforeach()

set(source "// Generated from ${INPUT}; edit that file instead.\n")
string(APPEND source "#include \"effects/scroll_lines.hpp\"\n\n")
string(APPEND source "const std::uint8_t ScrollLines[ScrollLineCount][ScrollLineLength + 1] = {\n${body}};\n")
file(WRITE "${OUTPUT}" "${source}")
