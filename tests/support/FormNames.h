/*
 * Turns the legacy form names used in the tests' tables into the program's FormId values by
 * searching a fixed table from top to bottom.
 */
#pragma once

// The forms by their legacy names, as the tests' own tables name them ("Form6H").

#include "app/Forms.h"

#include <QString>
#include <QStringView>

#include <stdexcept>

namespace testsupport {

inline app::FormId formNamed(QStringView legacyName)
{
    using app::FormId;
    struct Named {
        QStringView name;
        FormId id;
    };
    static constexpr Named kForms[] = {
        {u"Form1", FormId::Splash},           {u"Form2", FormId::History},
        {u"Form3", FormId::PatientList},      {u"Form4H", FormId::ArrangeHistories},
        {u"Form4L", FormId::ArrangeList},     {u"Form5", FormId::SearchNext},
        {u"Form6H", FormId::SearchAllHistories}, {u"Form6L", FormId::SearchAllList},
        {u"Form7", FormId::About},
    };
    for (const Named& form : kForms)
        if (form.name == legacyName)
            return form.id;
    // Names must match exactly, case included: "Form6" ends here, since the table has only
    // "Form6H" and "Form6L".
    throw std::invalid_argument("no form of that name");
}

} // namespace testsupport
