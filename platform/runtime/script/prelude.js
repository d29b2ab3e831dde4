// The globals every bundle sees, over the host functions ScriptRuntime defines.
// Host functions (removed from the global object once captured):
//   console(level, text), setTimer(id, ms), clearTimer(id), reportError(error),
//   rejectionsPending(), reportRejection(reason),
//   moduleConfig() -> [{name, methods: [{name, kind}]}],
//   callModule(moduleIndex, methodIndex, promiseId, ...args)
// Entry points for the runtime: __qiro.fireTimer(id), __qiro.emit(name, body),
//   __qiro.runApplication(name, props), __qiro.settle(id, fulfilled, value, code, message, details),
//   __qiro.reportRejections()
(function (global) {
'use strict';
const native = global.__qiroNative;
delete global.__qiroNative;
const qiro = {};
Object.defineProperty(global, '__qiro', { value: qiro });
if (global.global === undefined) global.global = global;

// --- unhandled promise rejections ---
// The engine tells nobody of a rejection that no handler takes, so the prelude keeps track. A
// promise is handled once `then` is called on it (`catch` and `finally` call `then`) or once it is
// awaited (`await` reads its constructor). Rejections are seen where the prelude can see them: a
// `then` callback that throws (or a missing rejection handler passing one on), a promise the
// callback returns that rejects, and the reject function of `new Promise` (and so
// `Promise.reject`, `Promise.all`, ...). A promise still rejected and unhandled when the runtime's
// block of work ends is reported, once. An async function's own promise is the engine's: its
// rejection is seen only once something calls `then` on it.
const NativePromise = global.Promise;
const nativeThen = NativePromise.prototype.then;
const handled = new WeakSet();
let unhandled = [];  // [{link: {promise}, reason}]
function noteRejection(link, reason) {
  if (unhandled.length === 0) native.rejectionsPending();
  unhandled.push({ link, reason });
}
qiro.reportRejections = function () {
  const list = unhandled;
  unhandled = [];
  for (const { link, reason } of list)
    if (!handled.has(link.promise)) native.reportRejection(reason);
};
// The promise a callback returned decides the derived promise's fate.
function follow(result, link) {
  if (result instanceof NativePromise)
    nativeThen.call(result, undefined, (reason) => noteRejection(link, reason));
}
function runCallback(callback, argument, link) {
  let result;
  try {
    result = callback(argument);
  } catch (error) {
    noteRejection(link, error);
    throw error;
  }
  follow(result, link);
  return result;
}
Object.defineProperty(NativePromise.prototype, 'then', {
  value: function then(onFulfilled, onRejected) {
    if (typeof this === 'object' && this !== null) handled.add(this);
    const link = { promise: undefined };
    const derived = nativeThen.call(this,
        typeof onFulfilled === 'function' ? (value) => runCallback(onFulfilled, value, link) : undefined,
        typeof onRejected === 'function' ? (reason) => runCallback(onRejected, reason, link)
                                         : (reason) => { noteRejection(link, reason); throw reason; });
    link.promise = derived;
    return derived;
  },
  writable: true, configurable: true,
});
Object.defineProperty(NativePromise.prototype, 'constructor', {
  get() {
    if (typeof this === 'object' && this !== null) handled.add(this);
    return NativePromise;
  },
  set(value) {
    Object.defineProperty(this, 'constructor', { value, writable: true, enumerable: true, configurable: true });
  },
  configurable: true,
});
// `new Promise(executor)`: the executor's reject function, and what it throws, are seen.
global.Promise = new Proxy(NativePromise, {
  construct(target, args, newTarget) {
    const executor = args[0];
    if (typeof executor !== 'function') return Reflect.construct(target, args, newTarget);
    const link = { promise: undefined };
    let settled = false;
    link.promise = Reflect.construct(target, [function (resolve, reject) {
      const resolveOnce = (value) => {
        if (!settled) {
          settled = true;
          follow(value, link);
        }
        resolve(value);
      };
      const rejectOnce = (reason) => {
        if (!settled) {
          settled = true;
          noteRejection(link, reason);
        }
        reject(reason);
      };
      try {
        executor(resolveOnce, rejectOnce);
      } catch (error) {
        rejectOnce(error);
      }
    }], newTarget);
    return link.promise;
  },
});

// --- console ---
function describe(value, depth, seen) {
  switch (typeof value) {
    case 'string': return depth ? JSON.stringify(value) : value;
    case 'undefined': return 'undefined';
    case 'number': case 'boolean': return String(value);
    case 'bigint': return String(value) + 'n';
    case 'symbol': return value.toString();
    case 'function': return '[Function' + (value.name ? ': ' + value.name : '') + ']';
  }
  if (value === null) return 'null';
  if (value instanceof Error) return value.name + ': ' + value.message;
  if (value instanceof Date) return isNaN(value.getTime()) ? 'Invalid Date' : value.toISOString();
  if (seen.includes(value)) return '[Circular]';
  if (depth > 8) return Array.isArray(value) ? '[Array]' : '[Object]';
  seen.push(value);
  let text;
  if (Array.isArray(value)) {
    text = '[' + value.map((v) => describe(v, depth + 1, seen)).join(',') + ']';
  } else if (ArrayBuffer.isView(value)) {
    text = value.constructor.name + '[' + Array.prototype.join.call(value, ',') + ']';
  } else {
    text = '{' + Object.keys(value).map((k) => JSON.stringify(k) + ':' +
                                         describe(value[k], depth + 1, seen)).join(',') + '}';
  }
  seen.pop();
  return text;
}
const consoleObject = {};
for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
  consoleObject[level] = function (...args) {
    // The common call, one string, goes straight through.
    if (args.length === 1 && typeof args[0] === 'string') return native.console(level, args[0]);
    let text = '';
    for (let i = 0; i < args.length; i++) text += (i ? ' ' : '') + describe(args[i], 0, []);
    native.console(level, text);
  };
}
global.console = consoleObject;

// --- timers ---
let nextTimer = 1;
const timers = new Map();
global.setTimeout = function setTimeout(callback, delay, ...args) {
  if (typeof callback !== 'function') throw new TypeError('setTimeout: the callback is not a function');
  const id = nextTimer++;
  timers.set(id, () => callback(...args));
  const ms = Number(delay);
  native.setTimer(id, ms > 0 ? ms : 0);
  return id;
};
global.clearTimeout = function clearTimeout(id) {
  if (timers.delete(id)) native.clearTimer(id);
};
qiro.fireTimer = function (id) {
  const run = timers.get(id);
  if (!run) return;
  timers.delete(id);
  run();
};

// --- device events ---
const listeners = new Map();  // event name -> [{listener, removed}]
qiro.emit = function (name, body) {
  const list = listeners.get(name);
  if (!list) return;
  for (const entry of list.slice()) {
    if (entry.removed) continue;
    try {
      entry.listener(body);
    } catch (error) {
      native.reportError(error);
    }
  }
};
class NativeEventEmitter {
  constructor(nativeModule) {
    this._module = nativeModule || null;
  }
  addListener(eventName, listener) {
    if (typeof eventName !== 'string') throw new TypeError('addListener: the event name is not a string');
    if (typeof listener !== 'function') throw new TypeError('addListener: the listener is not a function');
    const module = this._module;
    if (module && typeof module.addListener === 'function') module.addListener(eventName);
    const entry = { listener, removed: false };
    let list = listeners.get(eventName);
    if (!list) listeners.set(eventName, (list = []));
    list.push(entry);
    return {
      remove() {
        if (entry.removed) return;
        entry.removed = true;
        const current = listeners.get(eventName);
        const index = current ? current.indexOf(entry) : -1;
        if (index >= 0) current.splice(index, 1);
        if (current && current.length === 0) listeners.delete(eventName);
        if (module && typeof module.removeListeners === 'function') module.removeListeners(1);
      },
    };
  }
  listenerCount(eventName) {
    const list = listeners.get(eventName);
    return list ? list.length : 0;
  }
}
global.NativeEventEmitter = NativeEventEmitter;
global.DeviceEventEmitter = new NativeEventEmitter(null);

// --- AppRegistry ---
const components = new Map();
global.AppRegistry = {
  registerComponent(name, provider) {
    if (typeof name !== 'string') throw new TypeError('registerComponent: the name is not a string');
    if (typeof provider !== 'function') throw new TypeError('registerComponent: the component provider is not a function');
    components.set(name, provider);
    return name;
  },
  getAppKeys() {
    return Array.from(components.keys());
  },
};
// Calls the component registered as name with props. What is wrong with the bundle's
// registrations is answered, for the runtime to report of the bundle; what the bundle's own code
// throws is thrown.
qiro.runApplication = function (name, props) {
  const provider = components.get(name);
  if (!provider) {
    const names = Array.from(components.keys(), (key) => JSON.stringify(key));
    const shown = names.length > 10 ? names.slice(0, 10).concat('and ' + (names.length - 10) + ' more') : names;
    return 'no component is registered as ' + JSON.stringify(name) +
        ' (registered: ' + (names.length ? shown.join(', ') : 'none') + ')';
  }
  const component = provider();
  if (typeof component !== 'function') {
    return 'the component provider of ' + JSON.stringify(name) + ' returned ' +
        (component === null ? 'null' : typeof component) + ', not a function';
  }
  component(props);
  return undefined;
};

// --- native modules ---
let nextPromise = 1;
const pending = new Map();  // promise id -> {resolve, reject, link: {promise}}
qiro.settle = function (id, fulfilled, value, code, message, details) {
  const entry = pending.get(id);
  if (!entry) return;
  pending.delete(id);
  if (fulfilled) {
    entry.resolve(value === null ? undefined : value);
  } else {
    const error = new Error(message);
    // Made here for the module: no place in the bundle.
    delete error.line;
    delete error.column;
    delete error.sourceURL;
    error.code = code;
    error.details = details;
    noteRejection(entry.link, error);
    entry.reject(error);
  }
};
function makeMethod(moduleIndex, methodIndex, kind) {
  if (kind === 'promise') {
    return function (...args) {
      const id = nextPromise++;
      const link = { promise: undefined };
      const promise = new NativePromise((resolve, reject) => pending.set(id, { resolve, reject, link }));
      link.promise = promise;
      try {
        native.callModule(moduleIndex, methodIndex, id, ...args);
      } catch (error) {
        pending.delete(id);
        throw error;
      }
      return promise;
    };
  }
  if (kind === 'sync') {
    return function (...args) {
      return native.callModule(moduleIndex, methodIndex, 0, ...args);
    };
  }
  return function (...args) {
    native.callModule(moduleIndex, methodIndex, 0, ...args);
  };
}
const nativeModules = {};
native.moduleConfig().forEach((module, moduleIndex) => {
  const object = {};
  module.methods.forEach((method, methodIndex) => {
    object[method.name] = makeMethod(moduleIndex, methodIndex, method.kind);
  });
  nativeModules[module.name] = object;
});
global.NativeModules = nativeModules;
})(globalThis);
