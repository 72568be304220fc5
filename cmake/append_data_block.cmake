# Adds the crash data block to a program as its "ELDATA" section:
#
#   cmake -DOBJCOPY=... -DPROGRAM=... -DBLOCK=... -P append_data_block.cmake
#
# objcopy writes a copy beside the program, which then replaces it by a rename. Rewriting the file
# in place fails with "Text file busy" while the program runs and would leave it without a block;
# the rename lets the running process keep its old image.
foreach(var OBJCOPY PROGRAM BLOCK)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "append_data_block: ${var} is not set")
    endif()
endforeach()
set(copy "${PROGRAM}.eldata-tmp")
file(REMOVE "${copy}")
execute_process(
    COMMAND "${OBJCOPY}" --remove-section ELDATA --add-section "ELDATA=${BLOCK}"
            --set-section-flags ELDATA=readonly "${PROGRAM}" "${copy}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE "${copy}")
    message(FATAL_ERROR "append_data_block: objcopy failed on ${PROGRAM} (${result})")
endif()
file(RENAME "${copy}" "${PROGRAM}")
