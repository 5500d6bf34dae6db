#pragma once

// The settings one write of a segment tree goes by. The deprecated comparison
// of pathFromContext changes one of them for its second write alone; they
// live in that write, not on the resolver, since a functor may call back into
// the same resolver during it, and that call must go by the resolver's own
// settings as a fresh call does.

#include <kovra/resolvers/generic_resolver_impl.h>

namespace kovra::resolvers {

struct WriteSettings {
    // Deprecated segments are written in their own place; without it they
    // stand aside, tried last, for their children.
    bool include_deprecated = false;
    // Every level that holds a deprecated segment tries only those.
    bool deprecated_pass = false;

    // The resolver's own: its options, and its deprecated_pass, which stays
    // false unless a caller that drives single steps sets it.
    static WriteSettings of(const GenericResolver::Impl& impl) {
        WriteSettings settings;
        settings.include_deprecated = impl.options.include_deprecated;
        settings.deprecated_pass = impl.deprecated_pass;
        return settings;
    }
};

}  // namespace kovra::resolvers
