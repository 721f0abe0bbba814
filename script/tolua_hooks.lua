-- Generator settings for every .pkg: script functions and tables given to native
-- code arrive as handler ids (see toluafix.h).
_is_functions['LUA_FUNCTION'] = 'toluafix_isfunction'
_to_functions['LUA_FUNCTION'] = 'toluafix_ref_function'
_is_functions['LUA_TABLE'] = 'toluafix_istable'
_to_functions['LUA_TABLE'] = 'toluafix_ref_table'
