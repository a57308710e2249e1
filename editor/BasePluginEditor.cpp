#include "editor/BasePluginEditor.h"

#include "editor/OpenMenus.h"
#include "plugin/BasePlugInProcessor.h"

BasePluginEditor::BasePluginEditor (BasePlugInProcessor* processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit), processor (processorToEdit)
{
    setLookAndFeel (&lookAndFeel);
}

BasePluginEditor::~BasePluginEditor()
{
    // nothing may draw with the look once it is gone, an open menu included
    OpenMenus::dismissMenusDrawnWith (lookAndFeel);
    setLookAndFeel (nullptr);
}
