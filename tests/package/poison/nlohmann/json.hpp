// Stands first on the engines consumer's include path: a public header of
// ostrel_dat_ops that included nlohmann-json would stop the build here.
#error "a public header of ostrel_dat_ops includes nlohmann-json"
