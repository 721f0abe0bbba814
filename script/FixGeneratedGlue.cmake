# Turns the generator's by-pointer reads of handler-id parameters into plain
# values: toluafix_ref_function returns the id itself, not a pointer to it.
#   cmake -DIN=raw.cpp -DOUT=glue.cpp -P FixGeneratedGlue.cmake
file(READ ${IN} text)
string(REPLACE "*((LUA_FUNCTION*)" "((LUA_FUNCTION)" text "${text}")
string(REPLACE "*((LUA_TABLE*)" "((LUA_TABLE)" text "${text}")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
