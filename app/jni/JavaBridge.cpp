/*
 * Lets a script call a static Java method by class name, method name and JNI signature. The parsed
 * signature decides how each Lua argument is read into a jvalue and which typed JNI call is made.
 * Signature, argument count, Java VM and method lookup are checked before any argument is
 * converted, and a failure there returns nil and a reason instead of raising a Lua error.
 */
#include "app/jni/JavaBridge.h"

#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "app/jni/JniHelper.h"

namespace {

// Enough for the host's utility calls; longer argument lists are refused.
constexpr int kMaxArguments = 8;

int Fail(lua_State* L, const char* why) {
  lua_pushnil(L);
  lua_pushstring(L, why);
  return 2;
}

// Splits "(IZLjava/lang/String;)V" into one type code per argument ('S' for a
// string) and the return code; false for anything else.
bool ParseSignature(const char* signature, std::vector<char>* arguments, char* result) {
  const char* c = signature;
  if (*c++ != '(') return false;
  while (*c != ')') {
    // Stops the scan on an unclosed list such as "(II".
    if (*c == '\0') return false;
    if (*c == 'L') {
      // 18 is the length of the one class descriptor accepted. Other classes are refused, and a
      // shorter remainder compares unequal.
      if (std::string(c).compare(0, 18, "Ljava/lang/String;") != 0) return false;
      arguments->push_back('S');
      c += 18;
    } else if (*c == 'I' || *c == 'J' || *c == 'F' || *c == 'D' || *c == 'Z') {
      arguments->push_back(*c++);
    } else {
      return false;
    }
  }
  ++c;
  if (std::string(c) == "Ljava/lang/String;") {
    *result = 'S';
    return true;
  }
  if (c[1] != '\0') return false;
  *result = *c;
  // V appears only in this list, since void can be returned but not passed.
  return *c == 'V' || *c == 'I' || *c == 'J' || *c == 'F' || *c == 'D' || *c == 'Z';
}

// JavaBridge.callStaticMethod(className, methodName, signature, ...) -> result
// (true for a void method), or nil and a reason.
int CallStaticMethod(lua_State* L) {
  const char* className = luaL_checkstring(L, 1);
  const char* methodName = luaL_checkstring(L, 2);
  const char* signature = luaL_checkstring(L, 3);
  std::vector<char> types;
  char result = 0;
  if (!ParseSignature(signature, &types, &result)) return Fail(L, "unsupported signature");
  if (static_cast<int>(types.size()) > kMaxArguments) return Fail(L, "too many arguments");
  // The three fixed arguments are taken off first: "(IZ)V" needs exactly 5 values on the stack.
  if (lua_gettop(L) - 3 != static_cast<int>(types.size())) return Fail(L, "argument count does not match");

  JniMethodInfo info;
  // Asked before the lookup so that a host without Java gets its own reason.
  if (JniHelper::GetJavaVM() == nullptr) return Fail(L, "no Java VM");
  if (!JniHelper::GetStaticMethodInfo(info, className, methodName, signature)) return Fail(L, "method not found");
  JNIEnv* env = info.env;

  jvalue values[kMaxArguments];
  // Remembers the local references created below so they can be dropped after the call instead of
  // piling up until control returns to Java.
  std::vector<jstring> strings;
  for (std::size_t i = 0; i < types.size(); ++i) {
    // Lua counts from 1 and slots 1 to 3 hold the names and the signature, so argument 0 sits at
    // 4.
    const int index = static_cast<int>(i) + 4;
    switch (types[i]) {
      case 'I': values[i].i = static_cast<jint>(luaL_checknumber(L, index)); break;
      case 'J': values[i].j = static_cast<jlong>(luaL_checknumber(L, index)); break;
      case 'F': values[i].f = static_cast<jfloat>(luaL_checknumber(L, index)); break;
      case 'D': values[i].d = static_cast<jdouble>(luaL_checknumber(L, index)); break;
      // Follows Lua truth: nil and false become JNI_FALSE, while the number 0 counts as true.
      case 'Z': values[i].z = lua_toboolean(L, index) ? JNI_TRUE : JNI_FALSE; break;
      // Only 'S' is left here, because ParseSignature lets no other code through.
      default: {
        jstring text = env->NewStringUTF(luaL_checkstring(L, index));
        strings.push_back(text);
        values[i].l = text;
        break;
      }
    }
  }

  // Each case below leaves exactly one value on the stack, which is what the error path pops.
  int pushed = 1;
  switch (result) {
    case 'V':
      env->CallStaticVoidMethodA(info.classID, info.methodID, values);
      lua_pushboolean(L, 1);
      break;
    case 'I':
      lua_pushnumber(L, env->CallStaticIntMethodA(info.classID, info.methodID, values));
      break;
    case 'J':
      lua_pushnumber(L, static_cast<lua_Number>(env->CallStaticLongMethodA(info.classID, info.methodID, values)));
      break;
    case 'F':
      lua_pushnumber(L, env->CallStaticFloatMethodA(info.classID, info.methodID, values));
      break;
    case 'D':
      lua_pushnumber(L, env->CallStaticDoubleMethodA(info.classID, info.methodID, values));
      break;
    case 'Z':
      lua_pushboolean(L, env->CallStaticBooleanMethodA(info.classID, info.methodID, values) ? 1 : 0);
      break;
    default: {
      jstring text = static_cast<jstring>(env->CallStaticObjectMethodA(info.classID, info.methodID, values));
      // The string must not be read while a Java exception is pending.
      if (text != nullptr && !env->ExceptionCheck()) {
        const std::string value = JniHelper::JStringToString(env, text);
        lua_pushlstring(L, value.data(), value.size());
      } else {
        // A null Java string gives nil alone, without the reason that Fail adds.
        lua_pushnil(L);
      }
      if (text != nullptr) env->DeleteLocalRef(text);
      break;
    }
  }
  const bool threw = JniHelper::ClearException(env);
  for (jstring text : strings) env->DeleteLocalRef(text);
  env->DeleteLocalRef(info.classID);
  if (threw) {
    // The pushed value means nothing after a throw, so it makes way for nil and the reason.
    lua_pop(L, pushed);
    return Fail(L, "the Java method threw");
  }
  return pushed;
}

const luaL_Reg kJavaBridgeFunctions[] = {{"callStaticMethod", CallStaticMethod}, {nullptr, nullptr}};

}  // namespace

int OpenJavaBridge(lua_State* L) {
  luaL_register(L, "JavaBridge", kJavaBridgeFunctions);
  // luaL_register leaves the table on the stack; popping it keeps the stack balanced.
  lua_pop(L, 1);
  return 0;
}
