#include "editor/OpenMenus.h"

int OpenMenus::dismissMenusDrawnWith (const juce::LookAndFeel& look)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& desktop = juce::Desktop::getInstance();
    juce::Array<juce::Component::SafePointer<juce::Component>> menus;

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            if (&window->getLookAndFeel() == &look && window->isCurrentlyModal (false))
                menus.add (window);

    int closed = 0;

    for (auto& menu : menus)
    {
        if (menu == nullptr)
            continue;

        // Ending the modal state hands the menu's callback 0 later, on the message loop; the
        // window is deleted then, drawing with the default look in between.
        menu->setLookAndFeel (nullptr);
        menu->exitModalState (0);
        if (menu != nullptr)
            menu->setVisible (false);
        ++closed;
    }

    return closed;
}
