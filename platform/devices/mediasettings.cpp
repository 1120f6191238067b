/*
 * Turns the properties of a live GObject into an indexed list of settings and reads and writes
 * them through generic GValues. Make picks the properties once, and KindOf gives each its kind,
 * range and choices. After that Get and Set work by index on the same object. Settings and
 * Properties are parallel vectors, so one index must name the same property in both. Numbers,
 * booleans and choices all travel as a double in Number, strings in Text.
 */
#include "platform/devices/mediasettings.h"

#include <algorithm>
#include <cmath>

#include "platform/devices/mediasettingsinternal.h"

namespace plat {

TMediaSettingsDialog MediaSettingsDialog;

namespace {

// The kind of a property's type; false for types no dialog offers (objects, caps, flags...).
bool KindOf(GParamSpec* Property, TMediaSetting& S) {
    const GType t = G_PARAM_SPEC_VALUE_TYPE(Property);
    const auto range = [&](double Min, double Max) {
        S.Minimum = Min;
        S.Maximum = Max;
    };
    if (t == G_TYPE_BOOLEAN) {
        S.Kind = TMediaSettingKind::mskBoolean;
        range(0, 1);
    } else if (G_IS_PARAM_SPEC_INT(Property)) {
        // Integer branches leave Kind alone because Make presets it to mskInteger.
        range(G_PARAM_SPEC_INT(Property)->minimum, G_PARAM_SPEC_INT(Property)->maximum);
    } else if (G_IS_PARAM_SPEC_UINT(Property)) {
        range(G_PARAM_SPEC_UINT(Property)->minimum, G_PARAM_SPEC_UINT(Property)->maximum);
    } else if (G_IS_PARAM_SPEC_LONG(Property)) {
        range(double(G_PARAM_SPEC_LONG(Property)->minimum), double(G_PARAM_SPEC_LONG(Property)->maximum));
    } else if (G_IS_PARAM_SPEC_ULONG(Property)) {
        range(double(G_PARAM_SPEC_ULONG(Property)->minimum), double(G_PARAM_SPEC_ULONG(Property)->maximum));
    } else if (G_IS_PARAM_SPEC_INT64(Property)) {
        range(double(G_PARAM_SPEC_INT64(Property)->minimum), double(G_PARAM_SPEC_INT64(Property)->maximum));
    } else if (G_IS_PARAM_SPEC_UINT64(Property)) {
        range(double(G_PARAM_SPEC_UINT64(Property)->minimum), double(G_PARAM_SPEC_UINT64(Property)->maximum));
    } else if (G_IS_PARAM_SPEC_FLOAT(Property)) {
        S.Kind = TMediaSettingKind::mskNumber;
        range(G_PARAM_SPEC_FLOAT(Property)->minimum, G_PARAM_SPEC_FLOAT(Property)->maximum);
    } else if (G_IS_PARAM_SPEC_DOUBLE(Property)) {
        S.Kind = TMediaSettingKind::mskNumber;
        range(G_PARAM_SPEC_DOUBLE(Property)->minimum, G_PARAM_SPEC_DOUBLE(Property)->maximum);
    } else if (G_IS_PARAM_SPEC_ENUM(Property)) {
        S.Kind = TMediaSettingKind::mskChoice;
        GEnumClass* e = G_PARAM_SPEC_ENUM(Property)->enum_class;
        for (guint k = 0; k < e->n_values; ++k)
            S.Choices.emplace_back(e->values[k].value_nick ? e->values[k].value_nick : e->values[k].value_name);
        // Without this check the size minus one below would wrap around to a huge maximum.
        if (S.Choices.empty()) return false;
        // The range covers positions in Choices, not the enum's own values, which may have gaps.
        range(0, double(S.Choices.size() - 1));
    } else if (t == G_TYPE_STRING) {
        S.Kind = TMediaSettingKind::mskText;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Drops the references Make took, on each property description and on the object itself.
TMediaSettings::TImpl::~TImpl() {
    for (GParamSpec* s : Properties) g_param_spec_unref(s);
    if (Object) g_object_unref(Object);
}

// Collects the properties worth offering and answers nullptr for a null object or when none is
// left. Base marks the class whose own and inherited properties are left out.
std::unique_ptr<TMediaSettings> TMediaSettings::TImpl::Make(GObject* Object, GType Base) {
    if (!Object) return nullptr;
    auto impl = std::make_unique<TImpl>();
    // The settings hold their own reference, so the object outlives its former owner for as long
    // as they exist.
    impl->Object = G_OBJECT(g_object_ref(Object));
    if (GST_IS_OBJECT(Object)) {
        gchar* name = gst_object_get_name(GST_OBJECT(Object));
        impl->Name = name ? name : "";
        g_free(name);
    }
    guint n = 0;
    GParamSpec** properties = g_object_class_list_properties(G_OBJECT_GET_CLASS(Object), &n);
    for (guint i = 0; i < n; ++i) {
        // The owner type is the class that declared the property. With GST_TYPE_ELEMENT as Base,
        // for instance, "name" is dropped because GstObject, an ancestor of it, declares it.
        GParamSpec* p = properties[i];
        // Its own settings, changeable while it runs.
        if (g_type_is_a(Base, p->owner_type)) continue;
        if (!(p->flags & G_PARAM_READABLE) || !(p->flags & G_PARAM_WRITABLE)) continue;
        // Construct-only properties can't change after creation, and GST_PARAM_MUTABLE_READY ones
        // take effect only in the READY state or below, not while playing.
        if (p->flags & (G_PARAM_CONSTRUCT_ONLY | G_PARAM_DEPRECATED | GST_PARAM_MUTABLE_READY)) continue;
        TMediaSetting s;
        s.Name = g_param_spec_get_name(p);
        const gchar* nick = g_param_spec_get_nick(p);
        const gchar* blurb = g_param_spec_get_blurb(p);
        s.Caption = nick ? nick : s.Name;
        s.Hint = blurb ? blurb : "";
        s.Kind = TMediaSettingKind::mskInteger;
        if (!KindOf(p, s)) continue;
        impl->Settings.push_back(std::move(s));
        // Pushed together with the setting to keep the indexes aligned. The reference is needed
        // because the list gives none of its own, and freeing it below frees only the array.
        impl->Properties.push_back(g_param_spec_ref(p));
    }
    g_free(properties);
    if (impl->Settings.empty()) return nullptr;
    return std::make_unique<TMediaSettings>(std::move(impl));
}

TMediaSettings::TMediaSettings(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}
TMediaSettings::~TMediaSettings() = default;

std::string TMediaSettings::PartName() const { return FImpl->Name; }

const std::vector<TMediaSetting>& TMediaSettings::Settings() const { return FImpl->Settings; }

bool TMediaSettings::Get(size_t Index, TMediaSettingValue& Value) const {
    if (Index >= FImpl->Properties.size()) return false;
    GParamSpec* p = FImpl->Properties[Index];
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(p));
    g_object_get_property(FImpl->Object, p->name, &v);
    // Clears what the caller passed in, so the field this kind doesn't use holds its default.
    Value = TMediaSettingValue();
    if (G_VALUE_HOLDS_BOOLEAN(&v)) {
        Value.Number = g_value_get_boolean(&v) ? 1 : 0;
    } else if (G_VALUE_HOLDS_INT(&v)) {
        Value.Number = g_value_get_int(&v);
    } else if (G_VALUE_HOLDS_UINT(&v)) {
        Value.Number = g_value_get_uint(&v);
    } else if (G_VALUE_HOLDS_LONG(&v)) {
        Value.Number = double(g_value_get_long(&v));
    } else if (G_VALUE_HOLDS_ULONG(&v)) {
        Value.Number = double(g_value_get_ulong(&v));
    } else if (G_VALUE_HOLDS_INT64(&v)) {
        // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 reads as
        // 9007199254740992.
        Value.Number = double(g_value_get_int64(&v));
    } else if (G_VALUE_HOLDS_UINT64(&v)) {
        Value.Number = double(g_value_get_uint64(&v));
    } else if (G_VALUE_HOLDS_FLOAT(&v)) {
        Value.Number = g_value_get_float(&v);
    } else if (G_VALUE_HOLDS_DOUBLE(&v)) {
        Value.Number = g_value_get_double(&v);
    } else if (G_VALUE_HOLDS_ENUM(&v)) {
        // Answers the position in Choices: with enum values 0, 2 and 5, a current value of 5 gives
        // Number 2.
        const gint e = g_value_get_enum(&v);
        GEnumClass* c = G_PARAM_SPEC_ENUM(p)->enum_class;
        for (guint k = 0; k < c->n_values; ++k)
            if (c->values[k].value == e) Value.Number = k;
    } else if (G_VALUE_HOLDS_STRING(&v)) {
        const gchar* s = g_value_get_string(&v);
        // An unset string and an empty one look the same to the caller.
        Value.Text = s ? s : "";
    }
    g_value_unset(&v);
    return true;
}

// Numbers outside the range are pulled to its nearest end rather than refused: 150 in a range of 0
// to 100 sets 100. Choices are stricter and must name an existing position exactly.
bool TMediaSettings::Set(size_t Index, const TMediaSettingValue& Value) {
    if (Index >= FImpl->Properties.size()) return false;
    GParamSpec* p = FImpl->Properties[Index];
    const TMediaSetting& s = FImpl->Settings[Index];
    // NaN would pass through the clamp, and converting it to an integer is undefined. The check
    // applies to text settings too, so their Number must also be finite.
    if (!std::isfinite(Value.Number)) return false;
    const double n = std::clamp(Value.Number, s.Minimum, s.Maximum);
    const double whole = std::nearbyint(n);
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(p));
    if (G_VALUE_HOLDS_BOOLEAN(&v)) {
        g_value_set_boolean(&v, n != 0);
    } else if (G_VALUE_HOLDS_INT(&v)) {
        g_value_set_int(&v, gint(whole));
    } else if (G_VALUE_HOLDS_UINT(&v)) {
        g_value_set_uint(&v, guint(whole));
    } else if (G_VALUE_HOLDS_LONG(&v)) {
        // The largest 64-bit limit rounds up to 2^63 as a double, which no longer fits the type.
        // Stopping at 9.2e18 keeps the conversion defined, at the cost of the outermost values.
        g_value_set_long(&v, glong(std::clamp(whole, -9.2e18, 9.2e18)));
    } else if (G_VALUE_HOLDS_ULONG(&v)) {
        g_value_set_ulong(&v, gulong(std::clamp(whole, 0.0, 1.8e19)));
    } else if (G_VALUE_HOLDS_INT64(&v)) {
        g_value_set_int64(&v, gint64(std::clamp(whole, -9.2e18, 9.2e18)));
    } else if (G_VALUE_HOLDS_UINT64(&v)) {
        g_value_set_uint64(&v, guint64(std::clamp(whole, 0.0, 1.8e19)));
    } else if (G_VALUE_HOLDS_FLOAT(&v)) {
        g_value_set_float(&v, gfloat(n));
    } else if (G_VALUE_HOLDS_DOUBLE(&v)) {
        g_value_set_double(&v, n);
    } else if (G_VALUE_HOLDS_ENUM(&v)) {
        const GEnumClass* c = G_PARAM_SPEC_ENUM(p)->enum_class;
        // Compares the number as given, before clamping and rounding. With three choices, 7 clamps
        // to 2 and 1.5 rounds to 2, and both are refused because they differ from the result.
        if (Value.Number != whole || whole < 0 || whole >= c->n_values) {
            g_value_unset(&v);
            return false;
        }
        g_value_set_enum(&v, c->values[size_t(whole)].value);
    } else if (G_VALUE_HOLDS_STRING(&v)) {
        g_value_set_string(&v, Value.Text.c_str());
    }
    // True means the value was handed to the object; it isn't read back.
    g_object_set_property(FImpl->Object, p->name, &v);
    g_value_unset(&v);
    return true;
}

}  // namespace plat
