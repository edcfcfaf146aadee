#pragma once
// TObject and TComponent: ownership, names and tags.
#include "vcl/SysUtils.h"

#include <QHash>
#include <functional>
#include <vector>

namespace vcl {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;  // frees every owned component, the last created first
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const String& Name() const { return name_; }
    // Names are unique among the owner's components, compared without regard to case.
    void SetName(const String& name);
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    int ComponentCount() const { return int(components_.size()); }
    TComponent* Components(int index) const { return components_.at(size_t(index)); }
    TComponent* FindComponent(const String& name) const;

private:
    void insert(TComponent* c);
    void remove(TComponent* c);

    TComponent* owner_ = nullptr;
    String name_;
    int tag_ = 0;
    std::vector<TComponent*> components_;
    QHash<QString, TComponent*> byName_;  // lower-case name
    bool destroying_ = false;
};

// A list of strings with the platform's names.
class TStrings {
public:
    int Count() const { return int(items_.size()); }
    const String& operator[](int index) const { return items_.at(index); }
    const String& Strings(int index) const { return items_.at(index); }
    int IndexOf(const String& s) const { return int(items_.indexOf(s)); }
    void Clear() { items_.clear(); }
    void Add(const String& s) { items_.append(s); }
    const QStringList& list() const { return items_; }
    void assign(QStringList items) { items_ = std::move(items); }

private:
    QStringList items_;
};

}  // namespace vcl
