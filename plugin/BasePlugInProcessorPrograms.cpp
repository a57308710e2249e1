/*
 * Stores and selects programs and moves engine values in and out of the state block. The block
 * holds four ints (the two codes, the version and the pair count) followed by one (engine index,
 * value) pair for each public parameter. Reading checks the whole block before any value reaches
 * the engine. Applying sets every value without a rebuild, rebuilds once, then tells the listeners
 * and the host. Every state restore starts a 200 ms window during which program changes are
 * refused, even when the block was rejected.
 */
#include "plugin/BasePlugInProcessor.h"

#include <cmath>
#include <stdexcept>

namespace
{
    // 'ORVL' and 'HLVN' with the first character in the most significant byte
    constexpr int manufacturerCode = ('O' << 24) | ('R' << 16) | ('V' << 8) | 'L';
    constexpr int productCode = ('H' << 24) | ('L' << 16) | ('V' << 8) | 'N';
    constexpr int stateFormatVersion = 0x00010001;
    // Four 32-bit ints: the two codes, the version and the pair count.
    constexpr int stateHeaderSize = 16;
    // Compared against an unsigned difference of the millisecond counter, so it holds across the
    // counter wrapping.
    constexpr std::uint32_t restoreGuardMilliseconds = 200;
} // namespace

int BasePlugInProcessor::getNumPrograms()
{
    return programs.size();
}

int BasePlugInProcessor::getCurrentProgram()
{
    return currentProgram;
}

void BasePlugInProcessor::setCurrentProgram (int index)
{
    selectProgram (index, nullptr, nullptr);
}

// The steps run in a fixed order: check the index, check the restore guard, copy the name, store
// the index, send the values, rebuild, then notify. Because of this, listeners and the host read
// the new index and values together.
void BasePlugInProcessor::selectProgram (int index, const juce::Array<int>* ignore, juce::String* presetName)
{
    auto* program = programs[index];
    if (program == nullptr)
        return;

    // a restore just now (a host loading a project) keeps its settings
    if (isWithinRestoreGuard())
        return;

    if (presetName != nullptr)
    {
        const juce::ScopedLock lock (nameLock);
        *presetName = program->getName();
    }
    // Stored before the settings are sent, so a listener reading getCurrentProgram during the
    // notifications gets the new index.
    currentProgram = index;

    program->sendSettings (engine.get(), ignore);
    effectuateEngineChanges();

    notifyListeners (-1);
    notifyHostOfNewValues();
}

const juce::String BasePlugInProcessor::getProgramName (int index)
{
    const juce::ScopedLock lock (nameLock);

    if (auto* program = programs[index])
        return program->getName();

    return {};
}

void BasePlugInProcessor::changeProgramName (int index, const juce::String& newName)
{
    const juce::ScopedLock lock (nameLock);

    if (auto* program = programs[index])
        program->setName (newName);
}

// For example, if the last restore stamped 4294967200 and the counter now reads 100, the unsigned
// difference is 196, which is below 200, so the change is refused.
bool BasePlugInProcessor::isWithinRestoreGuard() const
{
    // unsigned, so the difference stays right when the counter wraps
    return std::uint32_t (getMillisecondCounter() - lastSetStateTime.load()) < restoreGuardMilliseconds;
}

std::uint32_t BasePlugInProcessor::getMillisecondCounter() const
{
    return juce::Time::getMillisecondCounter();
}

void BasePlugInProcessor::updateSetStateTime()
{
    lastSetStateTime = getMillisecondCounter();
}

void BasePlugInProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    getCurrentProgramStateInformation (destData);
}

void BasePlugInProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    // replaces the block's content; the block is trimmed to what was written
    juce::MemoryOutputStream stream (destData, false);
    getParameterSettings (stream);
}

void BasePlugInProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    setCurrentProgramStateInformation (data, sizeInBytes);
}

void BasePlugInProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0)
    {
        juce::MemoryInputStream stream (data, size_t (sizeInBytes), false);
        setParameterSettings (stream);
    }

    // Runs even for a null, empty or rejected block, so a program change sent right after any
    // restore attempt is still refused.
    updateSetStateTime();
}

void BasePlugInProcessor::getParameterSettings (juce::OutputStream& stream)
{
    stream.writeInt (manufacturerCode);
    stream.writeInt (productCode);
    stream.writeInt (stateFormatVersion);
    // Each pair that follows takes 8 bytes, an int and a float, which is what
    // readParameterSettings measures the length against.
    stream.writeInt (parameters.size());

    for (auto* description : parameters)
    {
        stream.writeInt (description->engineIndex);
        stream.writeFloat (engine->getParameterValue (description->engineIndex));
    }
}

bool BasePlugInProcessor::setParameterSettings (juce::InputStream& stream)
{
    juce::Array<ParameterSetting> settings;
    if (! readParameterSettings (stream, settings))
        return false;

    applyParameterSettings (settings, nullptr);
    return true;
}

bool BasePlugInProcessor::readParameterSettings (juce::InputStream& stream, juce::Array<ParameterSetting>& settings)
{
    settings.clearQuick();

    // A block comes from outside: all of it is checked before any of it is applied.
    const juce::int64 length = stream.getTotalLength();
    if (length < stateHeaderSize)
        return false;

    const int firstCode = stream.readInt();
    const int secondCode = stream.readInt();
    // Read only to advance the stream; its value does not affect parsing.
    stream.readInt(); // the version; every version so far has this layout

    if (firstCode != manufacturerCode || secondCode != productCode)
        return false;

    const int count = stream.readInt();
    // For example, a count of 7 needs 16 + 56 = 72 bytes, so a 70-byte block fails here. Widening
    // to int64 keeps a large count from overflowing.
    if (count < 0 || length < stateHeaderSize + 8 * juce::int64 (count))
        return false;

    settings.ensureStorageAllocated (count);

    for (int k = 0; k < count; ++k)
    {
        const int engineIndex = stream.readInt();
        const float value = stream.readFloat();

        if (! std::isfinite (value))
            return false;

        try
        {
            // asks the engine whether it knows the index, without changing anything
            float minimum = 0.0f, maximum = 0.0f;
            // An index the engine rejects with std::out_of_range ends the read with false.
            engine->getParameterRange (engineIndex, minimum, maximum);
        }
        catch (const std::out_of_range&)
        {
            // Pairs already added stay in settings, but callers apply them only when the result is
            // true.
            return false;
        }

        settings.add ({ engineIndex, value });
    }

    return true;
}

void BasePlugInProcessor::applyParameterSettings (const juce::Array<ParameterSetting>& settings,
                                                  const PlugInProgram* startFrom)
{
    // The program's values go in first, so the block's pairs override them and the program fills
    // only the indices the block leaves out.
    if (startFrom != nullptr)
        startFrom->sendSettings (engine.get(), nullptr);

    // in block order: an index listed twice keeps its last value
    for (const auto& setting : settings)
        engine->setParameterValue (setting.engineIndex, setting.value, false);

    // A single rebuild covers both the program's values and the block's pairs.
    effectuateEngineChanges();
    notifyListeners (-1);
    notifyHostOfNewValues();
}
