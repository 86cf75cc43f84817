import QtQuick
import Kavru.Design
import Kavru.Settings

// The legal pages and support (in the view's language), the version, the
// open-source licences, and what's new in it when there are notes.
Column {
    id: body
    objectName: "about-settings-body"
    required property PreferenceBodyFacade facade
    topPadding: 8

    Component {
        id: outward
        KIcon { name: "open_in_new"; size: 18; color: Theme.colors.textMuted }
    }
    DesignRow {
        objectName: "about_privacy"
        width: body.width
        title: SettingsTexts.privacyPolicy
        trailing: outward
        tapAction: function () { body.facade.openLegal("privacy") }
    }
    DesignRow {
        objectName: "about_terms"
        width: body.width
        title: SettingsTexts.terms
        trailing: outward
        tapAction: function () { body.facade.openLegal("terms") }
    }
    DesignRow {
        objectName: "about_support"
        width: body.width
        title: SettingsTexts.support
        trailing: outward
        tapAction: function () { body.facade.openLegal("support") }
    }
    DesignRow {
        objectName: "about_version"
        width: body.width
        title: SettingsTexts.version
        trailing: Component {
            StyledText {
                objectName: "about_version_number"
                color: Theme.colors.textMuted
                text: body.facade.version
            }
        }
    }
    DesignRow {
        objectName: "about_licences"
        width: body.width
        title: SettingsTexts.licences
        tapAction: function () { body.facade.openLicences() }
    }
    DesignRow {
        objectName: "about_whats_new"
        visible: body.facade.hasWhatsNew
        width: body.width
        title: SettingsTexts.whatsNew
        tapAction: function () { body.facade.showWhatsNew() }
    }
}
