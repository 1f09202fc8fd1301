// Identity of engine objects (scene objects and components) and weak references to them.
// A Ref reads as empty once its target is destroyed, so a component may keep a partner found at
// set-up without owning it and without dangling.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace pw {

class EngineObject {
  public:
    EngineObject() : alive_(std::make_shared<char>(0)), id_(++next_id_) {}
    // A copy is a new object with its own identity.
    EngineObject(const EngineObject&) : EngineObject() {}
    EngineObject& operator=(const EngineObject&) { return *this; }
    virtual ~EngineObject() = default;

    uint64_t InstanceId() const { return id_; }
    const std::shared_ptr<char>& LifetimeToken() const { return alive_; }
    // Marks the object dead for every Ref at once (before its memory goes).
    void Expire() { alive_.reset(); }
    bool Alive() const { return alive_ != nullptr; }

  private:
    std::shared_ptr<char> alive_;
    uint64_t id_;
    static inline std::atomic<uint64_t> next_id_{0};
};

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) { Reset(p); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : ptr_(o.ptr_), token_(o.token_) {}

    void Reset(T* p = nullptr) {
        ptr_ = p;
        token_.reset();
        if (p) token_ = static_cast<const EngineObject*>(p)->LifetimeToken();
    }
    T* get() const { return token_.expired() ? nullptr : ptr_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    // The raw target even when it has expired; for identity look-ups while remapping copies.
    T* raw() const { return ptr_; }

  private:
    template <class U>
    friend class Ref;
    T* ptr_ = nullptr;
    std::weak_ptr<char> token_;
};

}  // namespace pw
