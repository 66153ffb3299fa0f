# The viewer's files, embedded into ostrel-dat by embed_assets.cmake. Each is
# served at "/" + its path here; the server serves nothing else but the API.
set(OSTREL_DAT_WEB_ASSETS
    index.html
    style.css
    favicon.svg
    app.js
    api.js
    dom.js
    list.js
    overview.js
    files.js
    texts.js
    compare.js)
