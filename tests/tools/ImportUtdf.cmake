# ctest helper for "dgmtool import-utdf", in a folder of its own (WORK, made
# empty first): the sample written as a combined UTDF file is opened again
# as a document and saved as a diagram file; a file of one signal is refused
# with exit 2 and its message, and no diagram file is written.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${TOOL} utdf ${SAMPLE} ${WORK}/Sample.CSV RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "utdf: exit ${rc}: ${err}")
endif()
execute_process(COMMAND ${TOOL} import-utdf ${WORK}/Sample.CSV ${WORK}/Sample.Dgm RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "import-utdf: exit ${rc}: ${err}")
endif()
execute_process(COMMAND ${TOOL} info ${WORK}/Sample.Dgm RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^diagrams=2 intersections=9 plans=1\n$")
  message(FATAL_ERROR "info of the imported file: exit ${rc}: ${out}${err}")
endif()

file(WRITE ${WORK}/One.CSV "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y\r\n7,0,100,200\r\n\r\n"
                           "[Timeplans]\r\nTiming Plans\r\nRECORDNAME,INTID,DATA\r\nCycle Length,7,90\r\n")
execute_process(COMMAND ${TOOL} import-utdf ${WORK}/One.CSV ${WORK}/One.Dgm RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "No artery can be made from a single signal" OR EXISTS ${WORK}/One.Dgm)
  message(FATAL_ERROR "one signal: exit ${rc}: ${err}")
endif()
file(REMOVE_RECURSE ${WORK})
