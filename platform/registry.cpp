/*
 * Keeps one process-wide tree of keys and values and hands out integer handles to its nodes.
 * Opening and creating share Walk, which descends one path part at a time and files the key it
 * reaches under a new handle. Value and enumeration calls go through WithKey, which resolves the
 * handle and runs a lambda on the key. A single non-recursive mutex guards tree and handles, so
 * such a lambda must not call a function that takes the lock again.
 */
#include "platform/registry.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace QOR::Platform {

namespace {

struct Value {
    std::string name;
    // Tells which of text and number is valid; the query functions refuse the other kind with
    // EINVAL.
    bool isNumber = false;
    std::string text;
    uint32_t number = 0;
};

struct Key {
    std::string name;
    // Ownership is shared with the open handles, so a key erased from its parent lives until its
    // last handle is closed.
    std::vector<std::shared_ptr<Key>> children;
    std::vector<Value> values;
};

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A part is stored only when it has text, so \A\\B/ gives "A" and "B", and a path of separators
// alone gives no parts.
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

class Registry {
public:
    std::mutex mutex;

    // The caller must hold mutex. Null means the handle is not open.
    std::shared_ptr<Key> Find(HKEY key) {
        // Relies on the root handles being consecutive: 1 to 3 become indexes 0 to 2.
        if (key >= kClassesRoot && key <= kLocalMachine) return roots_[key - kClassesRoot];
        auto it = open_.find(key);
        return it == open_.end() ? nullptr : it->second;
    }
    HKEY Add(std::shared_ptr<Key> key) {
        // Each call takes a fresh number, so a key opened twice has two handles, each to be
        // closed.
        HKEY handle = next_++;
        open_[handle] = std::move(key);
        return handle;
    }
    bool Remove(HKEY key) { return open_.erase(key) > 0; }

private:
    std::shared_ptr<Key> roots_[3] = {std::make_shared<Key>(), std::make_shared<Key>(), std::make_shared<Key>()};
    std::map<HKEY, std::shared_ptr<Key>> open_;
    // Starts above the root handles, so an added key is never taken for a root.
    HKEY next_ = 16;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

std::shared_ptr<Key> Child(const Key& key, const std::string& name) {
    for (const auto& child : key.children)
        if (SameName(child->name, name)) return child;
    return nullptr;
}

// The pointer leads into the key's vector and holds only until a value is added, so it must not
// outlive the lock.
Value* FindValue(Key& key, const std::string& name) {
    for (Value& value : key.values)
        if (SameName(value.name, name)) return &value;
    return nullptr;
}

// With A present, creating A\B\C adds B and then C, while opening it stops at B with ENOENT. An
// empty path skips the loop and gives the parent a second handle.
int Walk(HKEY parent, const std::string& path, bool create, HKEY* result) {
    *result = 0;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::shared_ptr<Key> key = registry.Find(parent);
    if (!key) return EBADF;
    for (const std::string& part : PathParts(path)) {
        std::shared_ptr<Key> next = Child(*key, part);
        if (!next) {
            if (!create) return ENOENT;
            next = std::make_shared<Key>();
            next->name = part;
            key->children.push_back(next);
        }
        key = next;
    }
    *result = registry.Add(key);
    return 0;
}

// Runs action on the value list of an open key, under the registry's lock.
template <typename F>
int WithKey(HKEY handle, F action) {
    // The lock is held until action returns, so a lookup and the change that follows it are one
    // step to other threads.
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::shared_ptr<Key> key = registry.Find(handle);
    if (!key) return EBADF;
    return action(*key);
}

// A new value starts as an empty text; the caller fills in type and content before the lock is
// released.
Value& ValueToSet(Key& key, const std::string& name) {
    if (Value* value = FindValue(key, name)) return *value;
    Value value;
    value.name = name;
    key.values.push_back(value);
    return key.values.back();
}

}  // namespace

int RegistryOpenKey(HKEY parent, const std::string& path, HKEY* key) { return Walk(parent, path, false, key); }

int RegistryCreateKey(HKEY parent, const std::string& path, HKEY* key) { return Walk(parent, path, true, key); }

int RegistryCloseKey(HKEY key) {
    if (key >= kClassesRoot && key <= kLocalMachine) return 0;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.Remove(key) ? 0 : EBADF;
}

int RegistryDeleteKey(HKEY parent, const std::string& path) {
    std::vector<std::string> parts = PathParts(path);
    // A path without parts would mean the parent itself, which cannot be removed this way.
    if (parts.empty()) return EINVAL;
    std::string last = parts.back();
    parts.pop_back();
    std::string above;
    // For A\B\C this builds A\B\, whose trailing separator PathParts ignores. For a single part it
    // stays empty, which opens the parent itself.
    for (const std::string& part : parts) above += part + "\\";
    HKEY owner = 0;
    if (int error = RegistryOpenKey(parent, above, &owner)) return error;
    int result = WithKey(owner, [&](Key& key) {
        for (auto it = key.children.begin(); it != key.children.end(); ++it) {
            if (!SameName((*it)->name, last)) continue;
            // The erase invalidates the iterator, so the lambda returns at once.
            key.children.erase(it);
            return 0;
        }
        return ENOENT;
    });
    // The temporary handle is closed whether or not the key was found; otherwise it would stay in
    // the table.
    RegistryCloseKey(owner);
    return result;
}

int RegistrySetString(HKEY key, const std::string& name, const std::string& text) {
    return WithKey(key, [&](Key& k) {
        Value& value = ValueToSet(k, name);
        value.isNumber = false;
        value.text = text;
        return 0;
    });
}

int RegistrySetNumber(HKEY key, const std::string& name, uint32_t number) {
    return WithKey(key, [&](Key& k) {
        Value& value = ValueToSet(k, name);
        value.isNumber = true;
        value.text.clear();
        value.number = number;
        return 0;
    });
}

int RegistryQueryString(HKEY key, const std::string& name, size_t room, std::string* text) {
    return WithKey(key, [&](Key& k) {
        const Value* value = FindValue(k, name);
        if (value == nullptr) return ENOENT;
        if (value->isNumber) return EINVAL;
        // Room counts the terminating NUL: a text of 4 bytes needs a room of 5. On failure *text
        // is left as it was.
        if (value->text.size() >= room) return ERANGE;
        *text = value->text;
        return 0;
    });
}

int RegistryQueryNumber(HKEY key, const std::string& name, uint32_t* number) {
    return WithKey(key, [&](Key& k) {
        const Value* value = FindValue(k, name);
        if (value == nullptr) return ENOENT;
        if (!value->isNumber) return EINVAL;
        *number = value->number;
        return 0;
    });
}

int RegistryEnumKey(HKEY key, int index, std::string* name) {
    return WithKey(key, [&](Key& k) {
        // The index is a position in the list, so deleting sub-key 0 makes the former sub-key 1
        // the new 0.
        if (index < 0 || static_cast<size_t>(index) >= k.children.size()) return ENOENT;
        *name = k.children[static_cast<size_t>(index)]->name;
        return 0;
    });
}

int RegistryEnumValue(HKEY key, int index, std::string* name) {
    return WithKey(key, [&](Key& k) {
        // Values are never removed one by one, so an index keeps naming the same value while its
        // key lives.
        if (index < 0 || static_cast<size_t>(index) >= k.values.size()) return ENOENT;
        *name = k.values[static_cast<size_t>(index)].name;
        return 0;
    });
}

}  // namespace QOR::Platform
