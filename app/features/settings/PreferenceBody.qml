import QtQuick
import Kavru.Design
import Kavru.Settings

// The body of one of the small categories, by the facade's category.
Loader {
    id: holder
    required property PreferenceBodyFacade facade
    sourceComponent: ({ appearance: appearance, language: language, media: media, privacy: privacy,
                        about: about })[holder.facade.category] || null
    Component { id: appearance; AppearanceSettingsBody { width: holder.width; facade: holder.facade } }
    Component { id: language; LanguageSettingsBody { width: holder.width; facade: holder.facade } }
    Component { id: media; MediaSettingsBody { width: holder.width; facade: holder.facade } }
    Component { id: privacy; PrivacySettingsBody { width: holder.width; facade: holder.facade } }
    Component { id: about; AboutSettingsBody { width: holder.width; facade: holder.facade } }
}
