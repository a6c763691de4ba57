// The data folder of the game (its progress record, settings, session and device id) is kept in
// IndexedDB: read back before the game starts, copied there after each save and every few
// seconds. Where the browser refuses IndexedDB (private mode, blocked storage) the folder lives
// in memory only and the game says so.
Module.tfStorage = (() => {
  let kept = false;
  let why = '';
  let busy = false;
  let again = false;
  const storage = {
    mount(dir) {
      try {
        FS.mkdir(dir);
      } catch (e) {}
      try {
        if (!globalThis.indexedDB) throw new Error('this browser has no IndexedDB');
        FS.mount(IDBFS, {}, dir);
      } catch (e) {
        why = String(e.message || e);
        return;
      }
      addRunDependency('tilefall-data');
      FS.syncfs(true, (err) => {
        if (err) why = String(err.message || err);
        else kept = true;
        removeRunDependency('tilefall-data');
      });
    },
    kept() {
      return kept;
    },
    why() {
      return why;
    },
    persist() {
      if (!kept) return;
      if (busy) {
        again = true;
        return;
      }
      busy = true;
      FS.syncfs(false, (err) => {
        busy = false;
        const text = err ? String(err.message || err) : '';
        Module.ccall('TilefallPersisted', null, ['number', 'string'], [err ? 0 : 1, text]);
        if (again) {
          again = false;
          storage.persist();
        }
      });
    },
  };
  return storage;
})();

Module.preRun = (Module.preRun || []).concat([() => Module.tfStorage.mount('/data')]);
