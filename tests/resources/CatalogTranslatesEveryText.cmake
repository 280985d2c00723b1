# Extracts the texts the program's sources mark for translation and fails when the Czech catalog
# lacks a translation of one (a missing, empty or fuzzy entry).
# cmake -D SOURCE_DIR=<project> -D CATALOG=<.po> -D XGETTEXT=<xgettext> -D MSGCMP=<msgcmp>
#       -D WORK_DIR=<scratch folder> -P CatalogTranslatesEveryText.cmake
set(program_folders app camera formats jpeg platform raster resources ui vector)
set(patterns "")
foreach(folder ${program_folders})
    list(APPEND patterns ${folder}/*.cpp ${folder}/*.h)
endforeach()
list(TRANSFORM patterns PREPEND ${SOURCE_DIR}/)
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${patterns})
list(SORT sources)

file(MAKE_DIRECTORY ${WORK_DIR})
set(template ${WORK_DIR}/Pelorin.pot)
execute_process(
    COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --force-po --keyword=_ --keyword=wxTRANSLATE
        --keyword=wxGetTranslation:1 --keyword=wxPLURAL:1,2 --output=${template} ${sources}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE extracted)
if(NOT extracted EQUAL 0)
    message(FATAL_ERROR "xgettext failed over the sources")
endif()
file(STRINGS ${template} texts REGEX "^msgid \".+")
list(LENGTH texts count)
if(count EQUAL 0)
    message(FATAL_ERROR "no translatable text found under ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${MSGCMP} ${CATALOG} ${template} RESULT_VARIABLE compared)
if(NOT compared EQUAL 0)
    message(FATAL_ERROR "the Czech catalog lacks translations of the texts listed above")
endif()
message(STATUS "${count} texts, each translated")
