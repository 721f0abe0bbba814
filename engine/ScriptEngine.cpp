/*
 * Keeps one process-wide, borrowed pointer to the script engine; registering replaces it, and
 * removing clears it without deleting the engine.
 */
#include "engine/ScriptEngine.h"

namespace engine {

namespace {
IScriptEngine* s_engine = nullptr;
}  // namespace

void ScriptEngineManager::setScriptEngine(IScriptEngine* engine) { s_engine = engine; }
IScriptEngine* ScriptEngineManager::getScriptEngine() { return s_engine; }
void ScriptEngineManager::removeScriptEngine() { s_engine = nullptr; }

}  // namespace engine
