#pragma once
// The Lua binding in one include: environments (LuaEnv.h), references into
// Lua (LuaRef.h), conversion traits (Stack.h), class registration
// (ClassBuilder.h) and callback lists (HandlerList.h).
#include "engine/lua/ClassBuilder.h"
#include "engine/lua/HandlerList.h"
#include "engine/lua/LuaEnv.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/Stack.h"
