#pragma once

// Installs the planning screens that the home page opens: a meeting's
// detail page and the create form.
class PlanningScreens
{
public:
    static void install();
};
