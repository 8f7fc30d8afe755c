using System;
using ZorvaEngine;

// Counts the runs of the game in the preferences and quits. With ZORVA_PREFS_STORE_MB set it
// also stores a string of that many megabytes, as a game keeping a large save would.
public class PrefsCounter : MonoBehaviour
{
    void Start()
    {
        int runs = PlayerPrefs.GetInt("Runs", 0);
        Debug.Log("PrefsCounter: this game ran " + runs + " times before");
        PlayerPrefs.SetInt("Runs", runs + 1);
        string megabytes = Environment.GetEnvironmentVariable("ZORVA_PREFS_STORE_MB");
        if (!string.IsNullOrEmpty(megabytes))
        {
            PlayerPrefs.SetString("Save Game", new string('x', int.Parse(megabytes) * 1024 * 1024));
            Debug.Log("PrefsCounter: the save game holds " + PlayerPrefs.GetString("Save Game", "").Length +
                      " characters");
        }
    }

    void Update()
    {
        Application.Quit();
        enabled = false;
    }
}
