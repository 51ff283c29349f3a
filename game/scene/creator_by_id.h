// Creation of kinds by a numeric id handed out in registration order and found through a text tag. Particle
// kinds and list-box items are made this way; the ids go into save records, so the registration order is fixed.
#pragma once

#include <map>

#include "core/runtime/str.h"

namespace QB50 {

template <class Base>
class CreatorById {
 public:
  using Creator = Base* (*)();

  CreatorById() = default;
  virtual ~CreatorById() = default;
  CreatorById(const CreatorById&) = delete;
  CreatorById& operator=(const CreatorById&) = delete;

  // The new id, or 0 (nothing changes) for a null creator or a tag already registered.
  virtual int Register(const str& tag, Creator creator) {
    if (!creator || ids_.count(tag)) return 0;
    const int id = NextId()++;
    ids_[tag] = id;
    creators_[id] = creator;
    return id;
  }
  // A new object of the kind, or null for an unknown id.
  virtual Base* Create(int id) const {
    const auto found = creators_.find(id);
    return found == creators_.end() ? nullptr : found->second();
  }
  // Tags are compared exactly; -1 when unknown.
  int IdByTag(const str& tag) const {
    const auto found = ids_.find(tag);
    return found == ids_.end() ? -1 : found->second;
  }

  static CreatorById& Instance() {
    static CreatorById instance;
    return instance;
  }

 private:
  // One counter per base class, shared by every registry of that base.
  static int& NextId() {
    static int next = 1;
    return next;
  }

  std::map<str, int> ids_;
  std::map<int, Creator> creators_;
};

// Marks Kind as creatable through a CreatorById<Base>.
template <class Kind, class Base>
struct Creature {
  static Base* Create() { return new Kind; }
};

// The registration record of a kind: its tag and the id it was given at start-up.
template <class Kind>
struct CreateMethod {
  static inline str tag;
  static inline int id = -1;
};

}  // namespace QB50
