// Lua 5.1 patterns with a time check. The matching rules are those of the Lua 5.1 reference manual (section
// 5.4.1), including the frontier pattern %f and the class %z; every few thousand steps the matcher asks whether
// the current call has overrun its time and, when it has, raises the time-limit error.
#include "core/runtime/lua_patterns.h"

#include <lua.hpp>

#include <cctype>
#include <cstring>

#include "core/runtime/lua_sandbox.h"

namespace QB50 {

namespace {

// Runs find, match, gmatch and gsub over a backtracking matcher that works on raw pointers into
// the subject and pattern. The entry points read their Lua arguments, fill a TMatchState and call
// Match at successive start positions; find takes a plain byte search instead when it can. Match
// hands captures and repetitions to helpers, which call it back for the rest of the pattern. A
// null result means failure and sends the caller to its next alternative; a non-null one is the
// end of the matched text. Captures live in the shared TMatchState, so a helper that changes them
// must undo that on failure.
constexpr int kMaxCaptures = 32;
// This mark and the next share the len field with real capture lengths; being negative, they
// cannot collide with one.
constexpr int kCapUnfinished = -1;
constexpr int kCapPosition = -2;
constexpr int kMaxDepth = 200;       // nesting of the matcher's recursion, as in the library
constexpr unsigned kStepsPerCheck = 4096;
constexpr char kEscape = '%';
const char kSpecials[] = "^$*+?.([%-";

// One search's working state. srcInit stays at the true start of the subject even when the search
// begins later, because position captures and the frontier test count from there. The entry
// 0..level-1 of capture are in use, in the order their '(' was met.
struct TMatchState {
  const char* srcInit;
  const char* srcEnd;
  lua_State* L;
  int level;
  int depth;
  unsigned steps;
  struct {
    const char* init;
    ptrdiff_t len;
  } capture[kMaxCaptures];
};

// The remainder is tested first, so the clock is read once in 4096 steps. The counter may wrap:
// 4096 divides the unsigned range evenly, so the spacing holds. An overdue call does not return
// from here, since LuaRaiseTimeLimit raises a Lua error.
void Step(TMatchState* ms) {
  if (++ms->steps % kStepsPerCheck == 0 && LuaCallOverdue()) LuaRaiseTimeLimit(ms->L);
}

int CheckCapture(TMatchState* ms, int l) {
  l -= '1';
  // "%1" becomes index 0 and "%0" becomes -1, which is refused. A capture still open has no length
  // yet, so a reference to it from inside itself, as in "(a%1)", is an error too.
  if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
    return luaL_error(ms->L, "invalid capture index");
  return l;
}

int CaptureToClose(TMatchState* ms) {
  int level = ms->level;
  // Searching from the newest entry pairs a ')' with the innermost open '('. Closed and position
  // captures are passed over because their len is not kCapUnfinished.
  for (level--; level >= 0; level--)
    if (ms->capture[level].len == kCapUnfinished) return level;
  return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just past one pattern item, where a repetition sign may stand: for "[a-z]+"
// that is the '+'. It relies on the terminating zero of the pattern to notice an unfinished item.
const char* ClassEnd(TMatchState* ms, const char* p) {
  switch (*p++) {
    case kEscape:
      if (*p == '\0') luaL_error(ms->L, "malformed pattern (ends with '%%')");
      return p + 1;
    case '[':
      if (*p == '^') p++;
      // The body runs before the first test for ']', so a ']' directly after '[' or '[^' is a
      // member of the set: "[]]" matches a closing bracket.
      do {  // look for a ']'
        if (*p == '\0') luaL_error(ms->L, "malformed pattern (missing ']')");
        if (*(p++) == kEscape && *p != '\0') p++;  // skip escapes (e.g. '%]')
      } while (*p != ']');
      return p + 1;
    default:
      return p;
  }
}

// c must be in 0..255, as the cctype functions require, so callers convert through unsigned char
// first. A character that names no class stands for itself, which is how "%." matches a dot.
bool MatchClass(int c, int cl) {
  bool res;
  switch (std::tolower(cl)) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    case 'z': res = (c == 0); break;
    default: return cl == c;
  }
  // An upper-case class letter is the complement of the lower-case one: for "%D" and '7', isdigit
  // gives true and the result is false.
  return std::islower(cl) ? res : !res;
}

// p points at '[' and ec at the closing ']'. The sign is flipped once for '^', so a member found
// returns sig and running off the end returns its opposite.
bool MatchBracketClass(int c, const char* p, const char* ec) {
  bool sig = true;
  if (*(p + 1) == '^') {
    sig = false;
    p++;  // skip the '^'
  }
  while (++p < ec) {
    if (*p == kEscape) {
      p++;
      if (MatchClass(c, static_cast<unsigned char>(*p))) return sig;
    } else if (*(p + 1) == '-' && (p + 2 < ec)) {
      p += 2;
      if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
    } else if (static_cast<unsigned char>(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

// The caller must have checked that a subject character exists, because '.' accepts whatever c it
// is given, zero included.
bool SingleMatch(int c, const char* p, const char* ep) {
  switch (*p) {
    case '.': return true;
    case kEscape: return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
    case '[': return MatchBracketClass(c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
  }
}

const char* Match(TMatchState* ms, const char* s, const char* p);

const char* MatchBalance(TMatchState* ms, const char* s, const char* p) {
  if (*p == 0 || *(p + 1) == 0) luaL_error(ms->L, "unbalanced pattern");
  if (s >= ms->srcEnd || *s != *p) return nullptr;
  int b = *p;
  int e = *(p + 1);
  int cont = 1;
  while (++s < ms->srcEnd) {
    Step(ms);
    // The closing character is tested first, so a pair of equal delimiters such as "%b||" ends at
    // the second one. With "%b()" on "(a(b)c)d" the count goes 1, 2, 1, 0 and the result points at
    // 'd'.
    if (*s == e) {
      if (--cont == 0) return s + 1;
    } else if (*s == b) {
      cont++;
    }
  }
  return nullptr;  // string ends out of balance
}

const char* MaxExpand(TMatchState* ms, const char* s, const char* p, const char* ep) {
  ptrdiff_t i = 0;  // counts maximum expand for item
  // Counts how many characters the item can take in a row, without recursion, so a long run costs
  // steps but no depth.
  while ((s + i) < ms->srcEnd && SingleMatch(static_cast<unsigned char>(*(s + i)), p, ep)) {
    Step(ms);
    i++;
  }
  // keeps trying to match with the maximum repetitions
  while (i >= 0) {
    // ep is the repetition sign, so the rest of the pattern starts at ep + 1. For "a*ab" on "aaab"
    // the count is 3; the rest fails there, then succeeds with 2.
    const char* res = Match(ms, (s + i), ep + 1);
    if (res) return res;
    i--;  // else didn't match; reduce 1 repetition to try again
  }
  return nullptr;
}

const char* MinExpand(TMatchState* ms, const char* s, const char* p, const char* ep) {
  for (;;) {
    // The rest of the pattern is tried before another character is taken, which gives the shortest
    // match. Match does the step counting for this loop.
    const char* res = Match(ms, s, ep + 1);
    if (res != nullptr) return res;
    if (s < ms->srcEnd && SingleMatch(static_cast<unsigned char>(*s), p, ep))
      s++;  // try with one more repetition
    else
      return nullptr;
  }
}

const char* StartCapture(TMatchState* ms, const char* s, const char* p, int what) {
  int level = ms->level;
  if (level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
  ms->capture[level].init = s;
  ms->capture[level].len = what;
  ms->level = level + 1;
  const char* res = Match(ms, s, p);
  // Deeper captures have already undone themselves when Match fails, so one decrement restores the
  // level found on entry.
  if (res == nullptr) ms->level--;  // undo capture
  return res;
}

const char* EndCapture(TMatchState* ms, const char* s, const char* p) {
  int l = CaptureToClose(ms);
  ms->capture[l].len = s - ms->capture[l].init;  // close capture
  const char* res = Match(ms, s, p);
  // Reopening the capture lets an earlier repetition inside it try another length and close it
  // again at a different place.
  if (res == nullptr) ms->capture[l].len = kCapUnfinished;  // undo capture
  return res;
}

const char* MatchCapture(TMatchState* ms, const char* s, int l) {
  l = CheckCapture(ms, l);
  size_t len = static_cast<size_t>(ms->capture[l].len);
  // A position capture holds -2, which becomes a huge size_t here, so a back reference to one
  // fails the length test before memcmp is reached.
  if (static_cast<size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
  return nullptr;
}

// Depth-bounded entry into the matcher's recursion.
struct TDepth {
  // Depth counts live Match calls, not pattern length: plain items loop through goto and add
  // nothing, while a closed capture adds two levels. "(a)(b)" therefore reaches depth 5 at its
  // end, counting the first call.
  explicit TDepth(TMatchState* ms) : ms_(ms) {
    if (++ms_->depth > kMaxDepth) luaL_error(ms_->L, "pattern too complex");
  }
  ~TDepth() { --ms_->depth; }
  TMatchState* ms_;
};

const char* Match(TMatchState* ms, const char* s, const char* p) {
  TDepth depth(ms);
  Step(ms);
// The label stands after TDepth and Step, so a jump here neither deepens the recursion nor counts
// as a step.
init:  // using goto to optimize tail recursion
  switch (*p) {
    case '(':  // start capture
      if (*(p + 1) == ')') return StartCapture(ms, s, p + 2, kCapPosition);
      return StartCapture(ms, s, p + 1, kCapUnfinished);
    case ')':  // end capture
      return EndCapture(ms, s, p + 1);
    case kEscape:
      switch (*(p + 1)) {
        case 'b':  // balanced string?
          s = MatchBalance(ms, s, p + 2);
          if (s == nullptr) return nullptr;
          // Skips the four characters of "%bxy".
          p += 4;
          goto init;
        case 'f': {  // frontier?
          p += 2;
          if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
          const char* ep = ClassEnd(ms, p);  // points to what is next
          // Both ends of the subject count as a zero character, so "%f[%w]" matches before a word
          // at the very start and "%f[%W]" after one at the very end. Looking back stops at
          // srcInit, not at the search's start offset, so the character before that offset still
          // counts.
          int previous = (s == ms->srcInit) ? '\0' : static_cast<unsigned char>(*(s - 1));
          int current = s < ms->srcEnd ? static_cast<unsigned char>(*s) : '\0';
          if (MatchBracketClass(previous, p, ep - 1) || !MatchBracketClass(current, p, ep - 1)) return nullptr;
          p = ep;
          goto init;
        }
        default:
          if (std::isdigit(static_cast<unsigned char>(*(p + 1)))) {  // capture results (%0-%9)?
            s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
            if (s == nullptr) return nullptr;
            p += 2;
            goto init;
          }
          goto dflt;
      }
    // A zero byte ends the pattern wherever it stands, so a zero in the subject has to be matched
    // with %z.
    case '\0':  // end of pattern
      return s;   // match succeeded
    case '$':
      if (*(p + 1) == '\0')  // is the '$' the last char in pattern?
        return (s == ms->srcEnd) ? s : nullptr;
      goto dflt;
    default:
    dflt: {
      const char* ep = ClassEnd(ms, p);  // points to what is next
      // The bound comes first, so an item cannot match at the end of the subject; with '?', '*' or
      // '-' the pattern can still go on there.
      bool m = s < ms->srcEnd && SingleMatch(static_cast<unsigned char>(*s), p, ep);
      switch (*ep) {
        case '?': {
          const char* res;
          if (m && ((res = Match(ms, s + 1, ep + 1)) != nullptr)) return res;
          p = ep + 1;
          goto init;
        }
        case '*':
          return MaxExpand(ms, s, p, ep);
        case '+':
          // One character is taken here already, which makes zero further repetitions in MaxExpand
          // a valid result.
          return (m ? MaxExpand(ms, s + 1, p, ep) : nullptr);
        case '-':
          return MinExpand(ms, s, p, ep);
        default:
          if (!m) return nullptr;
          s++;
          p = ep;
          goto init;
      }
    }
  }
}

void PushOneCapture(TMatchState* ms, int i, const char* s, const char* e) {
  // Without captures the whole match stands in for the first one. That is why "%1" in a gsub
  // replacement and a table lookup work for a pattern that has no parentheses.
  if (i >= ms->level) {
    if (i == 0)  // ms->level == 0, too
      lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));  // add whole match
    else
      luaL_error(ms->L, "invalid capture index");
  } else {
    ptrdiff_t l = ms->capture[i].len;
    if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
    if (l == kCapPosition)
      lua_pushinteger(ms->L, ms->capture[i].init - ms->srcInit + 1);
    else
      lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
  }
}

int PushCaptures(TMatchState* ms, const char* s, const char* e) {
  // A null s says that the caller does not want the whole match: find passes it because it has
  // pushed the start and end itself.
  int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
  // Lua guarantees a C function 20 free stack slots, fewer than the 32 captures a pattern may
  // hold.
  luaL_checkstack(ms->L, nlevels, "too many captures");
  for (int i = 0; i < nlevels; i++) PushOneCapture(ms, i, s, e);
  return nlevels;  // number of strings pushed
}

void InitState(TMatchState* ms, lua_State* L, const char* s, size_t ls) {
  ms->L = L;
  ms->srcInit = s;
  ms->srcEnd = s + ls;
  ms->level = 0;
  ms->depth = 0;
  ms->steps = 0;
}

// With length 5, -1 becomes 5 and -10 becomes 0. FindAux then subtracts 1 and clamps, so 0 and
// positions too far back both start at the first character.
ptrdiff_t RelativePosition(ptrdiff_t pos, size_t len) {
  // relative string position: negative means back from end
  if (pos < 0) pos += static_cast<ptrdiff_t>(len) + 1;
  return (pos >= 0) ? pos : 0;
}

bool HasSpecials(const char* p, size_t lp) {
  // strchr also finds the terminating zero of kSpecials, so a zero byte in the pattern has to be
  // excluded by hand.
  for (size_t i = 0; i < lp; ++i)
    if (std::strchr(kSpecials, p[i]) != nullptr && p[i] != '\0') return true;
  return false;
}

// A plain search (find with plain set, or a pattern without special characters).
const char* FindPlain(const char* s1, size_t l1, const char* s2, size_t l2) {
  if (l2 == 0) return s1;  // empty strings are everywhere
  if (l2 > l1) return nullptr;
  const char* init;
  l2--;  // 1st char will be checked by memchr
  // l1 now counts the possible start positions: 5 bytes searched for 2 leave 4. memchr within that
  // count keeps the memcmp below inside the subject.
  l1 = l1 - l2;  // s2 cannot be found after that
  while (l1 > 0 && (init = static_cast<const char*>(std::memchr(s1, *s2, l1))) != nullptr) {
    init++;  // 1st char is already checked
    if (std::memcmp(init, s2 + 1, l2) == 0) return init - 1;
    l1 -= static_cast<size_t>(init - s1);
    s1 = init;
  }
  return nullptr;
}

int FindAux(lua_State* L, bool find) {
  size_t l1, l2;
  const char* s = luaL_checklstring(L, 1, &l1);
  const char* p = luaL_checklstring(L, 2, &l2);
  ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), l1) - 1;
  if (init < 0)
    init = 0;
  else if (static_cast<size_t>(init) > l1)
    init = static_cast<ptrdiff_t>(l1);
  if (find && (lua_toboolean(L, 4) || !HasSpecials(p, l2))) {
    const char* s2 = FindPlain(s + init, l1 - static_cast<size_t>(init), p, l2);
    if (s2) {
      lua_pushinteger(L, s2 - s + 1);
      lua_pushinteger(L, static_cast<lua_Integer>(s2 - s + static_cast<ptrdiff_t>(l2)));
      return 2;
    }
  } else {
    TMatchState ms;
    bool anchor = (*p == '^');
    if (anchor) p++;
    const char* s1 = s + init;
    InitState(&ms, L, s, l1);
    do {
      // steps is left alone here, so the clock checks go on counting across start positions.
      ms.level = 0;
      ms.depth = 0;
      const char* e = Match(&ms, s1, p);
      if (e != nullptr) {
        if (find) {
          lua_pushinteger(L, s1 - s + 1);  // start
          lua_pushinteger(L, e - s);       // end
          return PushCaptures(&ms, nullptr, nullptr) + 2;
        }
        return PushCaptures(&ms, s1, e);
      }
    } while (s1++ < ms.srcEnd && !anchor);
  }
  lua_pushnil(L);  // not found
  return 1;
}

int Find(lua_State* L) { return FindAux(L, true); }
int MatchFn(lua_State* L) { return FindAux(L, false); }

int GmatchAux(lua_State* L) {
  TMatchState ms;
  size_t ls;
  const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
  const char* p = lua_tostring(L, lua_upvalueindex(2));
  InitState(&ms, L, s, ls);
  // The third upvalue holds the offset at which the next search starts. '^' is not stripped here,
  // so at the front of a gmatch pattern it matches a literal '^'.
  for (const char* src = s + static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd; src++) {
    ms.level = 0;
    ms.depth = 0;
    const char* e = Match(&ms, src, p);
    if (e != nullptr) {
      lua_Integer newStart = e - s;
      // Without this an empty match would return the same place for ever. For "x*" on "ab" the
      // saved offsets run 1, 2, 3, and at 3 the loop has no position left.
      if (e == src) newStart++;  // empty match? go at least one position
      lua_pushinteger(L, newStart);
      lua_replace(L, lua_upvalueindex(3));
      return PushCaptures(&ms, src, e);
    }
  }
  return 0;  // not found
}

int Gmatch(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  lua_settop(L, 2);
  lua_pushinteger(L, 0);
  // The closure keeps the subject, the pattern and the offset as upvalues 1 to 3, so both strings
  // stay alive between iterations.
  lua_pushcclosure(L, GmatchAux, 3);
  return 1;
}

void AddString(TMatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
  size_t l;
  const char* news = lua_tolstring(ms->L, 3, &l);
  for (size_t i = 0; i < l; i++) {
    if (news[i] != kEscape) {
      luaL_addchar(b, news[i]);
    } else {
      i++;  // skip ESC
      if (!std::isdigit(static_cast<unsigned char>(news[i]))) {
        luaL_addchar(b, news[i]);
      } else if (news[i] == '0') {
        luaL_addlstring(b, s, static_cast<size_t>(e - s));
      } else {
        // The capture is pushed on top of the stack, where luaL_addvalue expects it and pops it
        // into the buffer.
        PushOneCapture(ms, news[i] - '1', s, e);
        luaL_addvalue(b);  // add capture to accumulated result
      }
    }
  }
}

// Each replacement kind except text leaves one value on top of the stack for the checks below;
// text is added directly by AddString.
void AddValue(TMatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
  lua_State* L = ms->L;
  switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
      AddString(ms, b, s, e);
      return;
    case LUA_TFUNCTION: {
      // A replacement function calls back into Lua from here: nesting is bounded like coroutines.
      TLuaNesting nesting(L);
      if (!nesting.Allowed()) luaL_error(L, "C stack overflow");
      lua_pushvalue(L, 3);
      int n = PushCaptures(ms, s, e);
      lua_call(L, n, 1);
      break;
    }
    case LUA_TTABLE:
      PushOneCapture(ms, 0, s, e);
      // The key is the first capture, or the whole match if there is none, and the lookup honours
      // an __index metamethod.
      lua_gettable(L, 3);
      break;
  }
  if (!lua_toboolean(L, -1)) {  // nil or false?
    lua_pop(L, 1);
    lua_pushlstring(L, s, static_cast<size_t>(e - s));  // keep original text
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  luaL_addvalue(b);  // add result to accumulator
}

int Gsub(lua_State* L) {
  size_t srcl;
  const char* src = luaL_checklstring(L, 1, &srcl);
  const char* p = luaL_checkstring(L, 2);
  int tr = lua_type(L, 3);
  // The default is the largest possible count: an empty pattern on "abc" matches at 3 characters
  // and once at the end, 4 times in all.
  int maxS = static_cast<int>(luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1));
  bool anchor = (*p == '^');
  if (anchor) p++;
  int n = 0;
  luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                "string/function/table expected");
  TMatchState ms;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  InitState(&ms, L, src, srcl);
  while (n < maxS) {
    ms.level = 0;
    ms.depth = 0;
    const char* e = Match(&ms, src, p);
    if (e) {
      n++;
      AddValue(&ms, &b, src, e);
    }
    // After an empty match one character is copied and the search moves on, which guarantees
    // progress. gsub("abc", "b*", "-") gives "-a--c-" with 4 substitutions.
    if (e && e > src) {  // non empty match?
      src = e;           // skip it
    } else if (src < ms.srcEnd) {
      luaL_addchar(&b, *src++);
    } else {
      break;
    }
    if (anchor) break;
  }
  // Copies what was not searched, after the count ran out or an anchored attempt ended the loop.
  luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
  luaL_pushresult(&b);
  lua_pushinteger(L, n);  // number of substitutions
  return 2;
}

}  // namespace

void LuaInstallBoundedPatterns(lua_State* L) {
  static const luaL_Reg kFunctions[] = {{"find", Find}, {"match", MatchFn}, {"gmatch", Gmatch}, {"gsub", Gsub}};
  for (const luaL_Reg& f : kFunctions) {
    lua_pushcfunction(L, f.func);
    // With the function on top, the string table is at -2; setfield pops the function and leaves
    // the table in place for the next turn. Method calls such as s:find() look in this same table,
    // so they change too.
    lua_setfield(L, -2, f.name);
  }
}

}  // namespace QB50
