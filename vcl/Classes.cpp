/*
 * Each component sits in its owner's list and, once named, in its owner's name table under the
 * lower-case name, so lookups ignore case. Construction registers a component with its owner;
 * destruction frees its owned components, then unregisters it.
 */
#include "vcl/Classes.h"

#include <algorithm>

namespace vcl {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner)
{
    if (owner_) owner_->insert(this);
}

TComponent::~TComponent()
{
    destroying_ = true;
    while (!components_.empty()) delete components_.back();
    if (owner_) owner_->remove(this);
}

void TComponent::SetName(const String& name)
{
    if (name == name_) return;
    if (owner_ && !name.isEmpty()) {
        TComponent* other = owner_->FindComponent(name);
        if (other && other != this)
            throw EComponentError(FormatMessage("Eine Komponente mit der Bezeichnung %s existiert bereits", name));
        owner_->byName_.remove(name_.toLower());
        owner_->byName_.insert(name.toLower(), this);
    }
    name_ = name;
}

TComponent* TComponent::FindComponent(const String& name) const
{
    if (name.isEmpty()) return nullptr;
    return byName_.value(name.toLower(), nullptr);
}

void TComponent::insert(TComponent* c) { components_.push_back(c); }

void TComponent::remove(TComponent* c)
{
    components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
    if (!c->name_.isEmpty()) {
        auto it = byName_.find(c->name_.toLower());
        // The entry is erased only when the name still maps to this component.
        if (it != byName_.end() && it.value() == c) byName_.erase(it);
    }
}

}  // namespace vcl
