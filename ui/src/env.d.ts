/// <reference types="vite/client" />
declare const __VALDRIN_UPDATE_HOST__: string;
