#include "engine/controller.h"

#include "engine/log.h"

#include <exception>

namespace quizdor::eng {

LookupBase::LookupBase(Controller* owner, std::string object) : object_(std::move(object)) {
    owner->lookups_.push_back(this);
}

void LookupBase::Gone(const char* type) const {
    std::string what = "'";
    what += object_;
    what += "' is gone (looked up for a ";
    what += type;
    what += ")";
    throw EmptyHandle(what);
}

Controller::Controller() : sequences_(this), timers_(this) {}

Controller::~Controller() {
    EndAll();
}

bool Controller::Invoke(const std::string& op, Component& sender) {
    auto it = ops_.find(op);
    if (it == ops_.end()) return false;
    try {
        it->second(sender);
    } catch (const std::exception& e) {
        log::Error("{}: {}", op, e.what());
    }
    return true;
}

std::vector<Requirement> Controller::Requires() const {
    std::vector<Requirement> out;
    for (const LookupBase* l : lookups_) out.push_back(l->requirement());
    return out;
}

const Clock* Controller::clock() const {
    return world() ? &world()->clock() : nullptr;
}

void Controller::ResolveLookups() {
    if (!world()) return;
    for (LookupBase* l : lookups_) l->Resolve(*world());
}

void Controller::EndAll() {
    sequences_.CancelAll();
    timers_.Clear();
}

}  // namespace quizdor::eng
